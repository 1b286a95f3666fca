/*
 * Implements push buttons, check boxes and radio buttons as one control whose behaviour follows
 * the style bits. Pen messages set and clear pressed_ and the capture, and a completed tap ends in
 * the same click path as BM_CLICK. The check state changes under the system mutex, while the
 * parent is notified after it is released.
 */
#include "button.h"
#include "control_kinds.h"

#include "builtin_classes.h"
#include "hit_test.h"
#include "window_lifecycle.h"
#include "control_support.h"
#include "message_pump.h"

namespace pelmora::emu::window {

namespace {
bool isCheckBox(DWORD style) {
    switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return true;
        default: return false;
    }
}
}  // namespace

WindowClass buttonClass() {
    WindowClass windowClass;
    windowClass.name = u"Button";
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<Button>(); };
    return windowClass;
}

LRESULT Button::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& system = WindowSystem::current();
    switch (message) {
        case BM_GETCHECK: {
            std::lock_guard lock(system.mutex());
            return check_;
        }
        case BM_SETCHECK: {
            auto place = placeOf(self);
            std::lock_guard lock(system.mutex());
            // Push buttons ignore the message. Otherwise the low two bits are kept, so 2
            // (indeterminate) is stored as it is.
            if (isCheckBox(place.style)) check_ = static_cast<UINT>(wParam) & 3;
            return 0;
        }
        case BM_GETSTATE: {
            std::lock_guard lock(system.mutex());
            return check_;
        }
        case BM_CLICK: return click(self);
        case WM_LBUTTONDOWN: return penDown(self);
        case WM_LBUTTONUP: return penUp(self, pointOf(lParam));
        default: return defaultProcedure(self, message, wParam, lParam);
    }
}

LRESULT Button::click(HWND self) {
    auto& system = WindowSystem::current();
    auto place = placeOf(self);
    if (!place.enabled) return 0;
    {
        std::lock_guard lock(system.mutex());
        // Only the auto types change by themselves; for the others the program sets the state with
        // BM_SETCHECK. The three-state box cycles 0, 1, 2, 0.
        switch (place.style & BS_TYPEMASK) {
            case BS_AUTOCHECKBOX: check_ = check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
            case BS_AUTO3STATE: check_ = (check_ + 1) % 3; break;
            case BS_AUTORADIOBUTTON: check_ = BST_CHECKED; break;
        }
    }
    // Sent after the change and outside the lock, so a parent that answers with BM_GETCHECK reads
    // the new state.
    notifyCommand(self, BN_CLICKED);
    return 0;
}

// The button holds the pen from down to up, and clicks only when the pen lifts over it.
LRESULT Button::penDown(HWND self) {
    LockedWindow window(self);
    if (!window) return 0;
    pressed_ = true;
    window.system().capture() = self;
    window.system().focus() = self;
    return 0;
}

LRESULT Button::penUp(HWND self, POINT point) {
    bool inside;
    {
        LockedWindow window(self);
        if (!window) return 0;
        // The capture may have passed to another window since pen down; that one is left alone.
        if (window.system().capture() == self) window.system().capture() = nullptr;
        // Without a pen down before it, a pen up does not click, even inside the button.
        inside = pressed_ && contains(clientRect(*window), point);
        pressed_ = false;
    }
    // click takes the mutex itself, so the window lock above has to end first.
    return inside ? click(self) : 0;
}

void Button::describe(const Window& window, nlohmann::json& out) const {
    switch (window.style & BS_TYPEMASK) {
        case BS_DEFPUSHBUTTON: out["kind"] = kinds::defaultButton; break;
        case BS_PUSHBUTTON: out["kind"] = kinds::button; break;
        default:
            // Radio buttons land here too, and an indeterminate box reports checked as false.
            out["kind"] = kinds::checkBox;
            out["checked"] = check_ == BST_CHECKED;
    }
    if (pressed_) out["pressed"] = true;
}

}  // namespace pelmora::emu::window
