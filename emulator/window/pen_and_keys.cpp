#include "pen_and_keys.h"

#include "button.h"
#include "combo_box.h"
#include "hit_test.h"
#include "input_targets.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window::input {

namespace {

UINT messageOf(Pen event) {
    switch (event) {
        case Pen::down: return WM_LBUTTONDOWN;
        case Pen::move: return WM_MOUSEMOVE;
        case Pen::up: return WM_LBUTTONUP;
    }
    return WM_NULL;
}

// Runs on the thread the event was queued to: the target is found again now, in turn after
// the events before it (a down that opened a list or took the pen).
void deliverPen(Pen event, POINT point) {
    auto& system = WindowSystem::current();
    HWND target;
    POINT client;
    {
        std::lock_guard lock(system.mutex());
        auto window = system.capture() ? system.windows().find(system.capture()) : windowAt(system, point);
        if (!window) return;
        target = window->handle;
        const RECT rect = screenRect(*window);
        client = POINT{point.x - rect.left, point.y - rect.top};
        if (window->thread != system.currentQueue()) {
            postEvent(target, [event, point] { deliverPen(event, point); });
            return;
        }
    }
    sendMessage(target, messageOf(event), event == Pen::up ? 0 : MK_LBUTTON, lParamOf(client));
}

}  // namespace

bool pen(Pen event, POINT point) {
    auto& system = WindowSystem::current();
    HWND queueOf;
    {
        std::lock_guard lock(system.mutex());
        HWND reached = nullptr;
        if (auto window = system.capture() ? system.windows().find(system.capture()) : windowAt(system, point))
            reached = window->handle;
        // Moves and the lift follow the down into its thread's queue, so they come after it.
        queueOf = event != Pen::down && system.penWindow() ? system.penWindow() : reached;
        if (event == Pen::down) system.penWindow() = reached;
        if (event == Pen::up) system.penWindow() = nullptr;
        if (!queueOf) return false;
    }
    return postEvent(queueOf, [event, point] { deliverPen(event, point); });
}

bool penTap(POINT point) { return pen(Pen::down, point) && pen(Pen::up, point); }

void penTapNow(POINT point) {
    deliverPen(Pen::down, point);
    deliverPen(Pen::up, point);
}

namespace {

// The window keys go to: the topmost message box waiting for its answer, else the window with
// the focus when it lies in the window that takes input now, else that window itself.
HWND keyTarget(WindowSystem& system) {
    if (MessageBoxView* box = topMessageBox(system)) return box->window;
    auto scope = inputScope(system);
    if (!scope) return nullptr;
    HWND focus = system.focus();
    if (focus && (focus == scope->handle || system.windows().isDescendant(focus, scope->handle))) return focus;
    return scope->handle;
}

std::shared_ptr<Window> dialogOf(WindowSystem& system, HWND handle) {
    for (auto window = system.windows().find(handle); window; window = system.windows().find(window->parent)) {
        if (window->isDialog) return window;
        if (!window->isChild()) break;
    }
    return nullptr;
}

bool takesTabStop(WindowSystem& system, const Window& window) {
    return (window.style & WS_TABSTOP) && usable(system, window);
}

// The dialog's own keys. Lock held on entry; false when the key is not one of them.
bool dialogKey(std::unique_lock<std::mutex>& lock, WindowSystem& system, HWND target, UINT virtualKey) {
    if (virtualKey != VK_TAB && virtualKey != VK_RETURN && virtualKey != VK_ESCAPE) return false;
    auto dialog = dialogOf(system, target);
    if (!dialog) return false;
    auto focused = system.windows().find(target);
    if (auto combo = focused ? dynamic_cast<ComboBox*>(focused->control.get()) : nullptr;
        combo && combo->dropped() && virtualKey != VK_TAB)
        return false;  // Enter and Escape close the open list
    const HWND dialogHandle = dialog->handle;
    if (virtualKey == VK_TAB) {
        std::vector<HWND> stops;
        for (HWND child : dialog->children)
            if (auto window = system.windows().find(child); window && takesTabStop(system, *window))
                stops.push_back(child);
        if (stops.empty()) return true;
        auto at = std::find(stops.begin(), stops.end(), target);
        HWND next = at == stops.end() || at + 1 == stops.end() ? stops.front() : *(at + 1);
        lock.unlock();
        SetFocus(next);
        sendMessage(next, EM_SETSEL, 0, static_cast<LPARAM>(-1));
        return true;
    }
    int command = IDCANCEL;
    HWND button = nullptr;
    if (virtualKey == VK_RETURN) {
        command = IDOK;
        // The focused push button, else the default push button, else IDOK.
        auto isPush = [](const Window& window) {
            const DWORD kind = window.style & BS_TYPEMASK;
            return window.className == u"Button" && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
        };
        std::shared_ptr<Window> chosen;
        if (focused && focused->parent == dialogHandle && isPush(*focused)) chosen = focused;
        for (HWND child : dialog->children)
            if (auto window = system.windows().find(child);
                !chosen && window && isPush(*window) && (window->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                chosen = window;
        if (chosen) {
            if (!usable(system, *chosen)) return true;
            command = chosen->id;
            button = chosen->handle;
        }
    } else if (auto cancel = system.windows().childById(dialogHandle, IDCANCEL)) {
        button = cancel->handle;
    }
    lock.unlock();
    sendMessage(dialogHandle, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

// Runs on the thread of the window that takes input: the target is found in turn after the
// pen events before it (a tap that gave an edit the focus).
void deliverKey(UINT virtualKey, char16_t typed) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    HWND target = keyTarget(system);
    auto window = system.windows().find(target);
    if (!window) return;
    if (window->thread != system.currentQueue()) {
        lock.unlock();
        postEvent(target, [virtualKey, typed] { deliverKey(virtualKey, typed); });
        return;
    }
    if (typed) {
        lock.unlock();
        sendMessage(target, WM_CHAR, typed, 0);
        return;
    }
    if (dialogKey(lock, system, target, virtualKey)) return;
    lock.unlock();
    sendMessage(target, WM_KEYDOWN, virtualKey, 0);
}

bool queueKey(UINT virtualKey, char16_t typed) {
    auto& system = WindowSystem::current();
    HWND target;
    {
        std::lock_guard lock(system.mutex());
        target = keyTarget(system);
        if (!target) return false;
    }
    return postEvent(target, [virtualKey, typed] { deliverKey(virtualKey, typed); });
}

}  // namespace

bool key(UINT virtualKey) { return queueKey(virtualKey, 0); }

bool character(char16_t typed) { return typed && queueKey(0, typed); }

}  // namespace pelmora::emu::window::input
