// One window: its place in the tree, its text, style, position and the state of its class.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/window.h"
#include "thread_queue.h"

namespace pelmora::emu::window {

class Window;

// The built-in behaviour of a control class (button, edit, list view, ...). Its handler runs
// on the owner's thread without the window system's lock held.
class Control {
public:
    virtual ~Control() = default;
    virtual LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Only fields of the control's own kind; the window's common fields are added by the
    // snapshot. Called with the window system's lock held.
    virtual void describe(const Window& window, nlohmann::json& out) const = 0;
    // Text as the screen shows it; a password edit masks it.
    virtual std::u16string shownText(const Window& window) const;
    // The class's answer to WM_NCHITTEST at `point` (client coordinates): HTCLIENT takes the
    // pen, HTTRANSPARENT lets it through to what lies below. Lock held.
    virtual LRESULT hitTest(const Window&, POINT) const { return HTCLIENT; }
};

class Window {
public:
    HWND handle = nullptr;
    std::u16string className;
    WNDPROC procedure = nullptr;
    std::shared_ptr<ThreadQueue> thread;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // top-level windows only
    std::vector<HWND> children;  // creation order
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HINSTANCE instance = nullptr;
    std::u16string text;
    RECT rect{};  // child: in the parent's client area; top-level: on the screen
    LONG_PTR userData = 0;
    std::vector<BYTE> extraBytes;

    // Dialogs.
    bool isDialog = false;
    DLGPROC dialogProcedure = nullptr;
    LONG_PTR messageResult = 0;
    LONG_PTR dialogUser = 0;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    HFONT font = nullptr;

    std::unique_ptr<Control> control;
    bool destroying = false;

    bool visible() const { return (style & WS_VISIBLE) != 0; }
    bool enabled() const { return (style & WS_DISABLED) == 0; }
    bool isChild() const { return (style & WS_CHILD) != 0; }
    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};

inline std::u16string Control::shownText(const Window& window) const { return window.text; }

}  // namespace pelmora::emu::window
