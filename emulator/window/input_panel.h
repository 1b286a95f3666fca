// The input panel: the soft keyboard that the input-panel button between the soft keys opens
// above the menu bar. Its keys type into the window with the focus, as the hardware keys do; it
// never takes the focus itself. There is one for the screen, made by the menu bar that opens it
// and living on that bar's thread.
#pragma once

#include <string>
#include <vector>

#include "window.h"
#include "window_system.h"

namespace pelmora::emu::window {

class InputPanel : public Control {
public:
    struct Key {
        std::u16string label;
        char16_t typed = 0;   // the character it types, or
        UINT virtualKey = 0;  // the key it presses
        RECT rect{};          // in the panel's client area
    };
    // Four rows of ten columns: digits, then letters, with backspace, space and Enter.
    static std::vector<Key> keys(int width, int height);

    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

private:
    int keyAt(HWND self, POINT point) const;
    int pressed_ = -1;
};

inline constexpr char16_t kInputPanelClass[] = u"InputPanel";
WindowClass inputPanelClass();

// Where the panel lies: the full width of the screen, just above the menu bar. Lock held.
RECT inputPanelRect(const Screen& screen);
// Opens the panel, or closes it when it is open. Runs on the calling bar's thread.
void toggleInputPanel();

}  // namespace pelmora::emu::window
