// Windows and classes.
#include <algorithm>
#include <cstring>

#include "activation.h"
#include "kernel/platform_call.h"
#include "message_pump.h"
#include "window_lifecycle.h"
#include "window_system.h"

using namespace pelmora::emu::window;
using pelmora::emu::upperCasedAscii;
using pelmora::emu::kernel::platformCall;

namespace {
// A null name becomes an empty string here, because building a std::u16string from a null pointer
// is undefined behaviour.
std::u16string textOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Takes no lock itself, so both callers, SetForegroundWindow and SetFocus, hold the system's mutex
// around it. On failure the last error is already set and the caller need only return.
std::shared_ptr<Window> findWindow(HWND handle) {
    auto window = WindowSystem::current().windows().find(handle);
    if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}
}  // namespace

PLATFORM_API ATOM RegisterClassW(const WNDCLASSW* info) {
    return platformCall<ATOM>(0, [&]() -> ATOM {
        // The order of these tests matters: a class name may be a small integer (an atom) in place
        // of a pointer, and IS_INTRESOURCE rejects that before the name is read as a string below.
        if (!info || !info->lpszClassName || IS_INTRESOURCE(info->lpszClassName) ||
            !info->lpfnWndProc || info->cbClsExtra < 0 || info->cbWndExtra < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        WindowClass windowClass;
        windowClass.name = info->lpszClassName;
        windowClass.style = info->style;
        windowClass.procedure = info->lpfnWndProc;
        windowClass.classExtra = info->cbClsExtra;
        windowClass.windowExtra = info->cbWndExtra;
        windowClass.instance = info->hInstance;
        windowClass.background = info->hbrBackground;
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        // A zero atom is the table's only sign of failure, and it is reported as a name already
        // taken.
        ATOM atom = system.classes().add(std::move(windowClass));
        if (!atom) SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return atom;
    });
}

// The instance is ignored and the class goes by name alone. An atom in place of a name fails with
// the same error as an unknown class.
PLATFORM_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        if (!className || IS_INTRESOURCE(className) || !system.classes().remove(className)) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return FALSE;
        }
        return TRUE;
    });
}

// The class name is passed on as it came, since it may be an atom, while a null window name turns
// into empty text. For a child window the menu argument carries the control id, which createWindow
// unpacks.
PLATFORM_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                                  DWORD style, int x, int y, int width, int height, HWND parent,
                                  HMENU menu, HINSTANCE instance, LPVOID param) {
    return platformCall<HWND>(nullptr, [&]() -> HWND {
        WindowRequest request;
        request.exStyle = exStyle;
        request.className = className;
        request.text = textOf(windowName);
        request.style = style;
        request.x = x;
        request.y = y;
        request.width = width;
        request.height = height;
        request.parent = parent;
        request.menu = menu;
        request.instance = instance;
        request.param = param;
        return createWindow(request);
    });
}

PLATFORM_API BOOL DestroyWindow(HWND window) {
    return platformCall<BOOL>(FALSE, [&] { return destroyWindow(window) ? TRUE : FALSE; });
}

PLATFORM_API BOOL IsWindow(HWND window) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        return system.windows().find(window) ? TRUE : FALSE;
    });
}

// Walks the z-order from its last entry to its first and returns the first match. A null class or
// a null title matches anything, so passing both as null yields the first window met.
PLATFORM_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return platformCall<HWND>(nullptr, [&]() -> HWND {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        std::u16string wantedClass;
        if (className) {
            if (IS_INTRESOURCE(className)) {
                // An atom is turned into its class's name first, so the loop below compares names
                // only. An unknown atom ends the search at once.
                auto found = system.classes().findAtom(LOWORD(className));
                if (!found) return nullptr;
                wantedClass = found->name;
            } else {
                wantedClass = className;
            }
        }
        auto& order = system.windows().zOrder();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            auto window = system.windows().find(*it);
            if (!window) continue;
            // Class names match whatever their ASCII case, but the title must be identical: "EDIT"
            // finds class "Edit", while title "main" does not find "Main".
            if (className && upperCasedAscii(window->className) != upperCasedAscii(wantedClass)) continue;
            if (windowName && window->text != windowName) continue;
            return window->handle;
        }
        return nullptr;
    });
}

PLATFORM_API BOOL SetForegroundWindow(HWND window) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::unique_lock lock(system.mutex());
        // The lowest bit asks for the window's owned windows to come forward with it.
        bool withOwned = (reinterpret_cast<uintptr_t>(window) & 1) != 0;
        // The flag bit has to be cleared before the lookup, which expects the plain handle: 0x1005
        // asks for window 0x1004 together with its owned windows.
        HWND handle = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) & ~uintptr_t{1});
        auto target = findWindow(handle);
        if (!target) return FALSE;
        while (target->isChild() && target->parent) target = system.windows().find(target->parent);
        // By now a child has been replaced by its top-level ancestor, so a control's handle brings
        // its whole window forward.
        system.windows().bringToTop(target->handle);
        HWND front = target->handle;
        if (withOwned) {
            // Owned windows in their own order, each over its owner.
            std::vector<HWND> owned{target->handle};
            // The list grows while it is walked, which is why the loop uses an index: push_back
            // may move the elements. If A owns B and B owns C, it starts as {A}, the first pass
            // appends B and the second appends C. The inner loop runs over a copy of the z-order
            // because bringToTop changes the order itself.
            for (size_t i = 0; i < owned.size(); ++i)
                for (HWND candidate : std::vector<HWND>(system.windows().zOrder())) {
                    auto other = system.windows().find(candidate);
                    if (other && other->owner == owned[i]) {
                        system.windows().bringToTop(candidate);
                        owned.push_back(candidate);
                        // Hidden owned windows are raised too, but only a visible one can become
                        // the foreground window; if none is visible, the target keeps that place.
                        if (other->visible()) front = candidate;
                    }
                }
        }
        HWND previous = system.foreground();
        system.foreground() = front;
        // Unlocked first so that whatever foregroundChanged sets off does not run under the mutex.
        // Both handles were taken while it was still held.
        lock.unlock();
        foregroundChanged(previous, front);
        return TRUE;
    });
}

PLATFORM_API HWND GetForegroundWindow(void) {
    return platformCall<HWND>(nullptr, [&]() -> HWND {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        return system.foreground();
    });
}

PLATFORM_API HWND GetParent(HWND window) {
    return platformCall<HWND>(nullptr, [&]() -> HWND {
        LockedWindow found(window);
        if (found.missing()) return nullptr;
        // For a top-level window the answer is its owner, and a null result then simply means that
        // it has none.
        return found->isChild() ? found->parent : found->owner;
    });
}

PLATFORM_API BOOL ShowWindow(HWND window, int command) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        // Anything but hiding or minimizing counts as showing, so SW_SHOWNORMAL and SW_MAXIMIZE
        // have the same effect, and a minimized window is just a hidden one.
        bool show = command != SW_HIDE && command != SW_MINIMIZE;
        bool wasVisible;
        {
            // The inner scope ends the lock before the message goes out, since the window's
            // procedure may call back into these functions.
            LockedWindow found(window);
            if (found.missing()) return FALSE;
            wasVisible = found->visible();
            // Nothing changes, so no message is sent. The return value is the earlier visibility,
            // not success.
            if (wasVisible == show) return wasVisible ? TRUE : FALSE;
        }
        // Sent before the style bit changes, so a handler that asks IsWindowVisible still gets the
        // old state.
        sendMessage(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        setVisible(window, show);
        return wasVisible ? TRUE : FALSE;
    });
}

PLATFORM_API BOOL IsWindowVisible(HWND window) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        // Climbs from the window to its first non-child ancestor, and each one on the way must be
        // visible: a control with WS_VISIBLE inside a hidden dialog gives FALSE.
        for (auto found = system.windows().find(window); found;
             found = system.windows().find(found->parent)) {
            if (!found->visible()) return FALSE;
            if (!found->isChild()) return TRUE;
        }
        // Reached when the handle, or a parent on the way up, is not in the table.
        return FALSE;
    });
}

PLATFORM_API BOOL EnableWindow(HWND window, BOOL enable) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        bool wasDisabled;
        {
            LockedWindow found(window);
            if (found.missing()) return FALSE;
            wasDisabled = !found->enabled();
            // Both sides say "disabled", before and after. Enabling an enabled window compares
            // false with false and returns FALSE without a message. As with ShowWindow, the result
            // is the earlier state, so FALSE does not mean failure.
            if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
            if (enable)
                found->style &= ~static_cast<DWORD>(WS_DISABLED);
            else
                found->style |= WS_DISABLED;
        }
        // Unlike WM_SHOWWINDOW, this follows the change, so a handler already sees the new state.
        sendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
        return wasDisabled ? TRUE : FALSE;
    });
}

PLATFORM_API BOOL IsWindowEnabled(HWND window) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        LockedWindow found(window);
        return !found.missing() && found->enabled() ? TRUE : FALSE;
    });
}

PLATFORM_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        {
            LockedWindow found(window);
            if (found.missing()) return FALSE;
            // Negative sizes are cut to zero so that right and bottom never lie before left and
            // top: x 10 with width -5 gives left and right both 10.
            found->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        }
        sendMessage(window, WM_MOVE, 0, MAKELPARAM(x, y));
        // Move comes before size, and both are sent even if the rectangle is the same as before.
        // The values come from the arguments, because the lock is gone and a WM_MOVE handler may
        // have changed the window's rectangle.
        sendMessage(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(width, 0), std::max(height, 0)));
        return TRUE;
    });
}

namespace {
// GetClientRect and GetWindowRect: one rectangle of a window, worked out under the lock.
template <class Rectangle>
BOOL readRect(HWND window, LPRECT rect, Rectangle rectangleOf) {
    // The window is checked before the output pointer, so a bad handle together with a null
    // rectangle reports the handle. The rectangle is left untouched on failure.
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        LockedWindow found(window);
        if (found.missing()) return FALSE;
        if (!rect) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *rect = rectangleOf(*found);
        return TRUE;
    });
}
}  // namespace

PLATFORM_API BOOL GetClientRect(HWND window, LPRECT rect) {
    return readRect(window, rect, [](const Window& found) { return clientRect(found); });
}

PLATFORM_API BOOL GetWindowRect(HWND window, LPRECT rect) {
    return readRect(window, rect, [](const Window& found) { return screenRect(found); });
}

PLATFORM_API BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        // The temporary LockedWindow lives only until the condition has been evaluated, so the
        // lock is not held during the send. Giving it a name in this scope would keep it through
        // the handler.
        if (LockedWindow(window).missing()) return FALSE;
        // The text is changed by message rather than directly, so the window's procedure can act
        // on it. Null is sent as an empty string.
        return sendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE
                                                                                             : FALSE;
    });
}

PLATFORM_API int GetWindowTextW(HWND window, LPWSTR text, int capacity) {
    return platformCall<int>(0, [&]() -> int {
        if (LockedWindow(window).missing()) return 0;
        if (!text || capacity <= 0) return 0;
        // The handler writes straight into the caller's buffer, and its result is taken as the
        // number of characters copied.
        return static_cast<int>(
            sendMessage(window, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(text)));
    });
}

PLATFORM_API int GetWindowTextLengthW(HWND window) {
    return platformCall<int>(0, [&]() -> int {
        if (LockedWindow(window).missing()) return 0;
        return static_cast<int>(sendMessage(window, WM_GETTEXTLENGTH, 0, 0));
    });
}

PLATFORM_API LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    return platformCall<LONG_PTR>(0, [&]() -> LONG_PTR {
        LockedWindow found(window);
        if (found.missing()) return 0;
        LONG_PTR value = 0;
        // The null last argument makes this a read. A failed lookup also returns 0, so only the
        // last error tells it from a stored zero.
        if (!windowLong(*found, index, value, nullptr)) SetLastError(ERROR_INVALID_INDEX);
        return value;
    });
}

PLATFORM_API LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    return platformCall<LONG_PTR>(0, [&]() -> LONG_PTR {
        LockedWindow found(window);
        if (found.missing()) return 0;
        LONG_PTR previous = 0;
        // Passing the address of the new value turns the same helper into an exchange: it writes
        // the field and hands back what was there.
        if (!windowLong(*found, index, previous, &value)) SetLastError(ERROR_INVALID_INDEX);
        return previous;
    });
}

PLATFORM_API LONG GetWindowLongW(HWND window, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

PLATFORM_API LONG SetWindowLongW(HWND window, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

PLATFORM_API DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    return platformCall<DWORD>(0, [&]() -> DWORD {
        LockedWindow found(window);
        if (found.missing()) return 0;
        // All windows report the same process id, 1.
        if (processId) *processId = 1;
        // The id is a hash of the owning thread's std::thread::id cut to 32 bits, so windows of
        // one thread share it.
        return static_cast<DWORD>(std::hash<std::thread::id>{}(found->thread->thread));
    });
}

PLATFORM_API HWND SetFocus(HWND window) {
    return platformCall<HWND>(nullptr, [&]() -> HWND {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        // Null is allowed and clears the focus. An unknown handle leaves the focus where it was.
        if (window && !findWindow(window)) return nullptr;
        HWND previous = system.focus();
        system.focus() = window;
        return previous;
    });
}

PLATFORM_API HWND GetFocus(void) {
    return platformCall<HWND>(nullptr, [&]() -> HWND {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        return system.focus();
    });
}

PLATFORM_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platformCall<LRESULT>(0, [&] { return defaultProcedure(window, message, wParam, lParam); });
}

PLATFORM_API HGDIOBJ GetStockObject(int object) {
    return platformCall<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
        // The handle is computed, not allocated: BLACK_BRUSH, number 4, gives 0x1000 + 16 =
        // 0x1010. The base keeps WHITE_BRUSH, number 0, from coming out as a null handle, which
        // would read as failure.
        if ((object >= WHITE_BRUSH && object <= NULL_PEN) || object == SYSTEM_FONT)
            return reinterpret_cast<HGDIOBJ>(uintptr_t{0x1000} + static_cast<uintptr_t>(object) * 4);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    });
}

PLATFORM_API int GetSystemMetrics(int index) {
    return platformCall<int>(0, [&]() -> int {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        // Read under the lock, from the screen as it is at the moment of the call.
        return system.screen().metric(index);
    });
}
