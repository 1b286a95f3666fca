// Making and destroying windows, and the window fields every window has.
#pragma once

#include <string>

#include "window_system.h"

namespace pelmora::emu::window {

struct WindowRequest {
    DWORD exStyle = 0;
    LPCWSTR className = nullptr;
    std::u16string text;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND parent = nullptr;  // the parent of a child, the owner of a top-level window
    HMENU menu = nullptr;   // a child's id
    HINSTANCE instance = nullptr;
    LPVOID param = nullptr;
    // Dialogs: made without WM_CREATE, WM_SIZE and WM_MOVE reaching the dialog procedure.
    bool dialog = false;
    DLGPROC dialogProcedure = nullptr;
};

// CreateWindowExW: WM_CREATE (-1 refuses the window), then WM_SIZE and WM_MOVE.
HWND createWindow(const WindowRequest& request);
// DestroyWindow: only on the owner's thread; owned windows first, then WM_DESTROY to the
// window and its children.
bool destroyWindow(HWND window);
void setVisible(HWND window, bool visible);

// Lock held for these.
RECT clientRect(const Window& window);
RECT screenRect(const Window& window);
// Reads (and, with `replacement`, writes) one GetWindowLong slot; false for a bad index.
bool windowLong(Window& window, int index, LONG_PTR& value, const LONG_PTR* replacement);
// WM_GETTEXT: at most capacity - 1 characters and a terminator; the count copied.
LRESULT copyText(const std::u16string& text, LPWSTR buffer, int capacity);
// The area between the title bar and the menu bar.
RECT workArea(const Screen& screen);

// A modal window whose thread unwinds out of its loop (the handheld going off, the thread ended
// by force) leaves nothing behind: the window is discarded unless release() came first.
class DiscardOnUnwind {
public:
    explicit DiscardOnUnwind(HWND window) : window_(window) {}
    ~DiscardOnUnwind();
    DiscardOnUnwind(const DiscardOnUnwind&) = delete;
    DiscardOnUnwind& operator=(const DiscardOnUnwind&) = delete;
    void release() { window_ = nullptr; }

private:
    HWND window_;
};

}  // namespace pelmora::emu::window
