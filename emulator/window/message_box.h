// Message boxes: what one shows, and who answers it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/utf.h"
#include "window.h"
#include "platform/window.h"

namespace pelmora::emu::window {

struct MessageBoxView {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
    std::vector<int> buttons;  // IDOK, IDCANCEL, ... in the order shown
    int defaultButton = IDOK;
    std::optional<int> answer;
};

// The buttons of a message box type, and its default button; empty for an unknown type.
std::vector<int> messageBoxButtons(UINT type);
int messageBoxDefault(UINT type);

// Where a box at `box` (screen) shows its buttons: side by side, centred, along its bottom.
std::vector<RECT> messageBoxButtonRects(const RECT& box, size_t count);

// The box's window: its buttons take the pen (down and up on one answers with it), Enter
// answers with the default button and Escape with IDCANCEL (IDOK in a box with OK alone).
class MessageBoxWindow : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

private:
    int pressed_ = -1;
};

// Decides how a message box that has just appeared is answered: at once (a value), or later
// through user input (nullopt).
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual std::optional<int> present(const MessageBoxView& box) = 0;
};

// Outside an interactive session: prints "[caption] text" to standard output and answers with
// the default button.
class ConsoleMessageBoxPresenter : public MessageBoxPresenter {
public:
    std::optional<int> present(const MessageBoxView& box) override;
};

// A script session: the box shows as "[caption] text" on standard output, where the session's
// transcript goes, and waits for the script's answer.
class ScriptMessageBoxPresenter : public MessageBoxPresenter {
public:
    std::optional<int> present(const MessageBoxView& box) override;
};

// An interactive front end, a script or a test answers through user input.
class InteractiveMessageBoxPresenter : public MessageBoxPresenter {
public:
    std::optional<int> present(const MessageBoxView&) override { return std::nullopt; }
};


}  // namespace pelmora::emu::window
