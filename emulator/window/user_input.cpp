/*
 * Carries out a person's actions on the emulated screen. Each action finds its target under the
 * window system's lock, then usually taps the centre of a rectangle, provided the pen would really
 * reach the wanted window. Further steps are posted as events to the target window's thread, with
 * the lock released first; those that need the lock take it again there. Because such events
 * report nothing back, a true result does not prove that the later steps succeeded.
 */
#include "user_input.h"

#include "combo_box.h"
#include "hit_test.h"
#include "input_panel.h"
#include "input_targets.h"
#include "list_view.h"
#include "menu_bar.h"
#include "message_pump.h"
#include "pen_and_keys.h"
#include "property_sheet.h"
#include "window_lifecycle.h"
#include "window_system.h"

namespace pelmora::emu::window::input {

namespace {

// A tap at the centre of `rect`, only when the pen there reaches `wanted` (or a window inside
// it). Lock held on entry; released.
bool tapReaching(std::unique_lock<std::mutex>& lock, WindowSystem& system, const RECT& rect, HWND wanted) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
    const POINT centre = centreOf(rect);
    // While a window holds the capture, the pen goes to it wherever it lands, so that window is
    // checked instead of the one under the point.
    auto reached = system.capture() ? system.windows().find(system.capture()) : windowAt(system, centre);
    if (!reached || (reached->handle != wanted && !system.windows().isDescendant(reached->handle, wanted)))
        return false;
    // Released only on the way to the tap. After a refusal above, the caller's lock is still held
    // and ends with its scope.
    lock.unlock();
    return penTap(centre);
}

bool tapControl(std::unique_lock<std::mutex>& lock, WindowSystem& system, const Window& control) {
    return tapReaching(lock, system, screenRect(control), control.handle);
}

// Walks zOrder from its last entry, and the first visible message box, dialog or sheet decides. A
// box, a dialog or a disabled sheet gives null, even if another sheet lies further on. Other
// visible windows are passed over.
std::shared_ptr<PropertySheetState> topSheet(WindowSystem& system) {
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = system.windows().find(*it);
        if (!window || !window->visible()) continue;
        if (system.messageBoxes().contains(*it) || window->isDialog) return nullptr;
        if (auto sheet = system.sheets().find(*it); sheet != system.sheets().end())
            return window->enabled() ? sheet->second : nullptr;
    }
    return nullptr;
}

}  // namespace

bool tap(int id) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = usableControl(system, id);
    if (!target) return false;
    return tapControl(lock, system, *target);
}

bool selectRow(int row, Selection selection, std::optional<int> listId) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    std::shared_ptr<Window> list = listId ? usableControl(system, *listId) : scopeList(system);
    // Null for any control that is not a list view, so an id naming a button, for instance, is
    // refused.
    auto view = list ? dynamic_cast<ListView*>(list->control.get()) : nullptr;
    if (!view || !usable(system, *list) || row < 0) return false;
    HWND handle = list->handle;
    // Extending goes through the list's own message instead of a tap, so the reach check of
    // tapReaching does not apply.
    if (selection == Selection::extend) {
        lock.unlock();
        return postEvent(handle, [=] { sendMessage(handle, ListView::kExtendRowMessage, static_cast<WPARAM>(row), 0); });
    }
    // A person scrolls the row into view first, then taps it.
    const RECT rect = view->rowRect(*list, static_cast<size_t>(row));
    return tapReaching(lock, system, rect, handle);
}

bool type(int id, const std::u16string& text) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = usableControl(system, id);
    if (!target || target->className != u"Edit") return false;
    HWND handle = target->handle;
    if (!tapControl(lock, system, *target)) return false;
    // The event may run after the caller's string is gone, so it owns a copy.
    auto copy = std::make_shared<std::u16string>(text);
    return postEvent(handle, [handle, copy] {
        // Selecting everything makes the first character replace the old text: for "ab", 'a'
        // replaces it and 'b' follows. An empty string has no first character, so a backspace
        // deletes the selection instead.
        sendMessage(handle, EM_SETSEL, 0, static_cast<LPARAM>(-1));
        if (copy->empty()) sendMessage(handle, WM_CHAR, u'\b', 0);
        for (char16_t typed : *copy) sendMessage(handle, WM_CHAR, typed, 0);
    });
}

bool choose(int id, const std::u16string& entry) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = usableControl(system, id);
    auto combo = target ? dynamic_cast<ComboBox*>(target->control.get()) : nullptr;
    if (!combo) return false;
    // Looked up before any tap, so an unknown entry does not leave the list open.
    const int index = combo->indexOf(entry);
    if (index < 0) return false;
    HWND handle = target->handle;
    if (!combo->dropped() && !tapControl(lock, system, *target)) return false;
    // A tap has already released the lock, but a list that was open before skipped the tap and
    // still holds it.
    if (lock.owns_lock()) lock.unlock();
    // Once the list is open (the tap above ran before this on the box's thread): its entry.
    return postEvent(handle, [handle, index] {
        // Sent before the lock is taken, and before entryRect is read, so that the rectangle is
        // that of the entry after scrolling.
        sendMessage(handle, ComboBox::kScrollToMessage, static_cast<WPARAM>(index), 0);
        auto& system = WindowSystem::current();
        std::unique_lock lock(system.mutex());
        // Looked up afresh, since the box may have closed or gone between posting and running.
        auto box = system.windows().find(handle);
        auto open = box ? dynamic_cast<ComboBox*>(box->control.get()) : nullptr;
        if (!open || !open->dropped()) return;
        const RECT rect = open->entryRect(static_cast<size_t>(index));
        if (rect.right <= rect.left) return;
        lock.unlock();
        penTapNow(centreOf(rect));
    });
}

namespace {
// The bar's soft key `index` tapped; lock held on entry.
bool tapKey(std::unique_lock<std::mutex>& lock, WindowSystem& system, const Window& bar, size_t index) {
    // The cast is unchecked: bar must be a window whose control is a MenuBar, as the callers get
    // from topMenuBar.
    auto control = static_cast<MenuBar*>(bar.control.get());
    return tapReaching(lock, system, control->keyRect(screenRect(bar), index), bar.handle);
}
}  // namespace

// Prefers a soft key that carries the command itself. Otherwise it opens a popup and posts an
// event that taps through to the entry.
bool command(UINT id) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto bar = topMenuBar(system);
    auto control = bar ? static_cast<MenuBar*>(bar->control.get()) : nullptr;
    if (!control || !control->commandAvailable(id)) return false;
    auto& keys = control->keys();
    // Only the first two keys are considered, as in softKey.
    for (size_t i = 0; i < keys.size() && i < 2; ++i)
        if (!keys[i].popup && keys[i].command == id) return tapKey(lock, system, *bar, i);
    HWND handle = bar->handle;
    for (size_t i = 0; i < keys.size() && i < 2; ++i) {
        if (!keys[i].popup || !keys[i].enabled) continue;
        // A popup that is already open is not tapped again. openPopup() gives the key's index, or
        // a negative value when none is open.
        const bool alreadyOpen = control->openPopup() == static_cast<int>(i);
        if (!alreadyOpen && !tapKey(lock, system, *bar, i)) return false;
        if (lock.owns_lock()) lock.unlock();
        // Once the popup is open: its entry.
        return postEvent(handle, [handle, id] {
            auto& system = WindowSystem::current();
            std::unique_lock lock(system.mutex());
            auto window = system.windows().find(handle);
            auto open = window ? static_cast<MenuBar*>(window->control.get()) : nullptr;
            if (!open) return;
            // Through the popups that lead to it, one tap each.
            for (int depth = 0; depth < 8; ++depth) {
                // Asked again after each tap, because opening a submenu changes what has to be
                // tapped next. For an entry one submenu down, the first tap opens the submenu and
                // the second chooses the entry. The limit of 8 keeps the loop finite if the taps
                // lead nowhere.
                const auto next = open->nextTapFor(screenRect(*window), id);
                if (!next) return;
                const UINT opened = static_cast<UINT>(open->openPopup());
                // The tap runs on this thread and must not find the mutex held. State read before
                // it may be stale afterwards, hence the new lookup.
                lock.unlock();
                penTapNow(centreOf(*next));
                lock.lock();
                window = system.windows().find(handle);
                // Ends the walk when the bar has gone, the popup has closed, as after a choice, or
                // another key's popup is open.
                if (!window || open->openPopup() < 0 || static_cast<UINT>(open->openPopup()) != opened) return;
            }
        });
    }
    return false;
}

// Taps the key whether it carries a command or a popup, but only if it is enabled. Index 0 is the
// first key, 1 the second.
bool softKey(int index) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto bar = topMenuBar(system);
    if (!bar || index < 0 || index > 1) return false;
    auto& keys = static_cast<MenuBar*>(bar->control.get())->keys();
    if (static_cast<size_t>(index) >= keys.size() || !keys[static_cast<size_t>(index)].enabled) return false;
    return tapKey(lock, system, *bar, static_cast<size_t>(index));
}

bool answer(int button) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    MessageBoxView* box = topMessageBox(system);
    if (!box) return false;
    auto at = std::find(box->buttons.begin(), box->buttons.end(), button);
    auto window = system.windows().find(box->window);
    if (at == box->buttons.end() || !window) return false;
    const auto rects = messageBoxButtonRects(screenRect(*window), box->buttons.size());
    // The button's position in the box picks its rectangle: with OK and Cancel in that order,
    // answering Cancel taps the second one.
    return tapReaching(lock, system, rects[static_cast<size_t>(at - box->buttons.begin())], window->handle);
}

bool switchTab(int index) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto sheet = topSheet(system);
    // Checked against pages because the rectangles below are indexed by page number.
    if (!sheet || index < 0 || static_cast<size_t>(index) >= sheet->pages.size()) return false;
    const auto rects = sheet->tabRects();
    return tapReaching(lock, system, rects[static_cast<size_t>(index)], sheet->sheet);
}

bool closeSheet(INT_PTR result) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto sheet = topSheet(system);
    if (!sheet) return false;
    HWND handle = sheet->sheet;
    lock.unlock();
    // applySheet must run on the sheet's thread. Capturing the shared state keeps it alive even if
    // the window goes before the event runs.
    return postEvent(handle, [sheet, result] {
        // A page that refuses leaves closed unset, so the modal loop goes on and the sheet stays
        // open.
        if (!applySheet(sheet)) return;
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        // Set together with closed under the lock; runSheet's loop then ends and returns this
        // value.
        sheet->result = result;
        sheet->closed = true;
    });
}

namespace {
bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

// The shell lays out its bars and boxes for the new screen at once; a window that filled the
// work area or the whole screen fills it again; every top-level window,
// shown or not, then hears WM_SIZE (when its size changed) and WM_SETTINGCHANGE on its own
// thread; a property sheet lays out its pages.
bool rotate(std::optional<std::pair<int, int>> size) {
    auto& system = WindowSystem::current();
    struct Target {
        HWND window;
        std::shared_ptr<PropertySheetState> sheet;
        std::optional<RECT> moveTo;
    };
    // Filled under the lock and worked through after it, because the events lead into window
    // procedures.
    std::vector<Target> targets;
    {
        std::lock_guard lock(system.mutex());
        auto& screen = system.screen();
        // Both old rectangles must be read before the size changes: comparing with them shows
        // which windows filled the work area or the screen.
        const RECT oldArea = workArea(screen);
        const RECT oldScreen{0, 0, screen.width(), screen.height()};
        if (size) {
            // Refuses an unsupported size before any window has been touched.
            if (!screen.setSize(size->first, size->second)) return false;
        } else {
            screen.rotate();
        }
        const RECT area = workArea(screen);
        const RECT wholeScreen{0, 0, screen.width(), screen.height()};
        for (HWND handle : system.windows().zOrder()) {
            auto window = system.windows().find(handle);
            if (!window || window->isChild()) continue;
            Target target{handle, nullptr, std::nullopt};
            if (auto sheet = system.sheets().find(handle); sheet != system.sheets().end()) target.sheet = sheet->second;
            if (dynamic_cast<MenuBar*>(window->control.get())) {
                window->rect = RECT{0, screen.height() - screen.menuBarHeight(), screen.width(), screen.height()};
            } else if (dynamic_cast<InputPanel*>(window->control.get())) {
                window->rect = inputPanelRect(screen);
            } else if (sameRect(window->rect, oldScreen) && !target.sheet) {
                target.moveTo = wholeScreen;  // the shell's own screens, such as the control panel
            } else if (system.messageBoxes().contains(handle) || !sameRect(window->rect, oldArea)) {
                // Boxes and dialogs keep their size and stay centred in the work area.
                const int width = window->width(), height = window->height();
                // Half the spare width goes on each side: a box 200 wide sits at 20 in an area
                // from 0 to 240, and at 60 once the area is 320 wide.
                const int x = area.left + (area.right - area.left - width) / 2;
                const int y = area.top + (area.bottom - area.top - height) / 2;
                if (system.messageBoxes().contains(handle) || window->isDialog)
                    window->rect = RECT{x, y, x + width, y + height};
            } else if (!target.sheet) {
                // Only noted here. MoveWindow does the move later, on the window's own thread.
                target.moveTo = area;
            }
            // Added even when nothing moves, since the window still has to hear WM_SETTINGCHANGE.
            targets.push_back(target);
        }
    }
    for (const auto& target : targets) {
        // Copied out for the lambda, because targets may be gone when the event runs.
        const auto handle = target.window;
        const auto sheet = target.sheet;
        const auto moveTo = target.moveTo;
        postEvent(handle, [handle, sheet, moveTo] {
            // The two cases exclude each other: moveTo is set only for windows without a sheet.
            if (sheet) relayoutSheet(sheet);
            else if (moveTo)
                MoveWindow(handle, moveTo->left, moveTo->top, moveTo->right - moveTo->left, moveTo->bottom - moveTo->top, TRUE);
            // Comes last, so a window that asks for its size in response already sees the new one.
            sendMessage(handle, WM_SETTINGCHANGE, 0, 0);
        });
    }
    return true;
}

}  // namespace pelmora::emu::window::input
