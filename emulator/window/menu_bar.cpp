/*
 * Runs the bar's soft keys and popups from pen messages and answers queries about them. handle
 * routes a pen down to penDown, which records what was hit in pressedKey_ or pressedEntry_, and a
 * pen up to penUp, which acts only if the pen is still on it. The open popups are not stored as
 * rectangles: openPopup_ and openPath_ name them, and popupEntries computes the layout anew for
 * hit tests, nextTapFor and describe, so these agree. The system mutex guards this state and is
 * released before a command goes to the parent.
 */
#include "menu_bar.h"
#include "control_kinds.h"

#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "control_support.h"
#include "hit_test.h"
#include "input_panel.h"
#include "input_targets.h"
#include "text_metrics.h"
#include "platform/controls.h"
#include "platform/shell.h"
#include "resource_source.h"
#include "window_lifecycle.h"
#include "message_pump.h"

namespace pelmora::emu::window {

WindowClass menuBarClass() {
    WindowClass windowClass;
    windowClass.name = kMenuBarClass;
    windowClass.procedure = controlProcedure;
    return windowClass;
}

namespace {
// A handle that is not in the table gives an empty array. Popups nest under "items" in the same
// form.
nlohmann::json describeMenu(const MenuTable& menus, HMENU handle) {
    auto items = nlohmann::json::array();
    if (const Menu* menu = menus.find(handle))
        for (auto& item : menu->items) {
            nlohmann::json entry{{"text", toUtf8(item.text)}, {"command", item.command},
                                 {"enabled", !item.grayed()}};
            if (item.flags & MF_SEPARATOR) entry["separator"] = true;
            if (item.popup) entry["items"] = describeMenu(menus, item.popup);
            items.push_back(entry);
        }
    return items;
}

// A grayed entry hides everything below it, so a command in a popup counts only when each entry on
// the way to it is enabled. Separators are passed over because their command can be 0 and would
// match a search for 0.
bool availableIn(MenuTable& menus, HMENU handle, UINT command) {
    Menu* menu = menus.find(handle);
    if (!menu) return false;
    for (auto& item : menu->items) {
        if (item.grayed()) continue;
        if (!item.popup && item.command == command && !(item.flags & MF_SEPARATOR)) return true;
        if (item.popup && availableIn(menus, item.popup, command)) return true;
    }
    return false;
}
}  // namespace

bool MenuBar::commandAvailable(UINT command) const {
    auto& menus = WindowSystem::current().menus();
    for (size_t i = 0; i < keys_.size(); ++i) {
        auto& key = keys_[i];
        // A plain key with this command settles the answer at once, even when a later key's popup
        // also holds it.
        if (!key.popup && key.command == command) return key.enabled;
        if (key.popup && key.enabled && availableIn(menus, key.popup, command)) return true;
    }
    return false;
}

LRESULT MenuBar::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    switch (message) {
        case TB_GETBUTTONINFO: {
            auto info = reinterpret_cast<TBBUTTONINFOW*>(lParam);
            if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return -1;
            int index = -1;
            if (info->dwMask & TBIF_BYINDEX) {
                if (wParam < keys_.size()) index = static_cast<int>(wParam);
            } else {
                // A search by command passes over popup keys, so those can be queried by index
                // only.
                for (size_t i = 0; i < keys_.size(); ++i)
                    if (!keys_[i].popup && keys_[i].command == wParam) index = static_cast<int>(i);
            }
            if (index < 0) return -1;
            auto& key = keys_[static_cast<size_t>(index)];
            if (info->dwMask & TBIF_COMMAND) info->idCommand = static_cast<int>(key.command);
            if (info->dwMask & TBIF_STATE) info->fsState = key.enabled ? TBSTATE_ENABLED : 0;
            if (info->dwMask & TBIF_STYLE) info->fsStyle = key.popup ? TBSTYLE_DROPDOWN : TBSTYLE_BUTTON;
            if (info->dwMask & TBIF_LPARAM) info->lParam = reinterpret_cast<DWORD_PTR>(key.popup);
            if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0)
                copyText(key.text, info->pszText, info->cchText);
            return index;
        }
        case WM_LBUTTONDOWN:
            lock.unlock();
            return penDown(self, pointOf(lParam));
        case WM_LBUTTONUP:
            // penUp locks the same std::mutex again, which one thread cannot do twice, so it is
            // let go first.
            lock.unlock();
            return penUp(self, pointOf(lParam));
        case WM_DESTROY:
            // The bar owns its menu, popups included. Clearing menu_ keeps a repeated WM_DESTROY
            // from destroying it again.
            if (menu_) system.menus().destroy(menu_);
            menu_ = nullptr;
            return 0;
        default:
            lock.unlock();
            return defaultProcedure(self, message, wParam, lParam);
    }
}

LRESULT MenuBar::pressKey(std::unique_lock<std::mutex>& lock, HWND self, size_t index) {
    auto& key = keys_[index];
    auto& capture = WindowSystem::current().capture();
    self_ = self;
    if (key.popup) {
        // Read before closePopups resets openPopup_ to -1; a key whose popup was open therefore
        // ends with it closed.
        const bool wasOpen = openPopup_ == static_cast<int>(index);
        closePopups();
        openPopup_ = wasOpen ? -1 : static_cast<int>(index);
        // An open popup holds the pen: the next tap chooses from it or closes it.
        if (openPopup_ >= 0) capture = self;
        return TRUE;
    }
    return sendCommand(lock, self, key.command);
}

LRESULT MenuBar::sendCommand(std::unique_lock<std::mutex>& lock, HWND self, UINT command) {
    self_ = self;
    // The popups close while the lock is still held. It is then released, since the parent's
    // procedure may call functions that take the same mutex.
    closePopups();
    lock.unlock();
    auto place = placeOf(self);
    if (place.parent) sendMessage(place.parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
}

// Both keys get the same width and the button takes what is left. A bar from 0 to 240 with a 40
// pixel button gives side 100, so the keys span 0 to 100 and 140 to 240. An index above 1 gives an
// empty rectangle.
RECT MenuBar::keyRect(const RECT& bar, size_t index) const {
    const int panel = WindowSystem::current().screen().inputPanelButtonWidth();
    const int side = (bar.right - bar.left - panel) / 2;
    if (index == 0) return RECT{bar.left, bar.top, bar.left + side, bar.bottom};
    if (index == 1) return RECT{bar.right - side, bar.top, bar.right, bar.bottom};
    return {};
}

RECT MenuBar::inputPanelButtonRect(const RECT& bar) const {
    return RECT{keyRect(bar, 0).right, bar.top, keyRect(bar, 1).left, bar.bottom};
}

int MenuBar::keyAt(const RECT& bar, POINT point) const {
    for (size_t i = 0; i < keys_.size() && i < 2; ++i)
        if (contains(keyRect(bar, i), point)) return static_cast<int>(i);
    return -1;
}

// Walks from the soft key's popup down openPath_, laying out one menu on each turn. Entries come
// out level by level and in menu order; pressedEntry_ is an index into this list, and describe
// groups it by level, so the order must stay.
std::vector<MenuBar::PopupEntry> MenuBar::popupEntries(const RECT& bar) const {
    std::vector<PopupEntry> entries;
    if (openPopup_ < 0 || static_cast<size_t>(openPopup_) >= keys_.size()) return entries;
    auto& system = WindowSystem::current();
    auto& screen = system.screen();
    HMENU handle = keys_[static_cast<size_t>(openPopup_)].popup;
    // The first popup stands on the bar at its key's side; each further one beside the entry
    // that opened it, toward the middle of the screen.
    RECT anchor{bar.left, bar.top, bar.right, bar.top};
    for (size_t level = 0; const Menu* menu = system.menus().find(handle); ++level) {
        int width = screen.scaled(80);
        int height = 2;
        for (auto& item : menu->items) {
            const bool separator = (item.flags & MF_SEPARATOR) != 0;
            height += separator ? screen.menuSeparatorHeight() : screen.menuRowHeight();
            if (!separator) width = std::max(width, textWidth(item.text, screen.fontPixels()) + screen.scaled(24));
        }
        width = std::min<int>(width, bar.right - bar.left);
        int left, top;
        if (level == 0) {
            left = openPopup_ == 0 ? bar.left : bar.right - width;
            // The menu ends just above the bar: with the bar's top at 300, two rows of 20 and a
            // separator of 8, height is 50 and top is 251, so the last row ends at 299.
            top = bar.top - height + 1;
        } else {
            left = openPopup_ == 0 ? anchor.right : anchor.left - width;
            // The width was capped to the bar's above, so the lower bound cannot exceed the upper
            // one, as std::clamp requires. On a bar from 0 to 240, a 120 wide popup beside an
            // anchor ending at 150 moves back to 120 and overlaps its parent.
            left = std::clamp<int>(left, bar.left, bar.right - width);
            // A popup lines up with the entry that opened it, unless it is so tall that it would
            // reach the bar; then it moves up.
            top = std::min<int>(anchor.top, bar.top - height + 1);
        }
        const size_t first = entries.size();
        for (size_t i = 0; i < menu->items.size(); ++i) {
            auto& item = menu->items[i];
            const bool separator = (item.flags & MF_SEPARATOR) != 0;
            const int rowHeight = separator ? screen.menuSeparatorHeight() : screen.menuRowHeight();
            entries.push_back({RECT{left, top, left + width, top + rowHeight}, item.command,
                               !separator && !item.grayed(), separator, level, i, item.popup != nullptr});
            top += rowHeight;
        }
        // The path ends at the deepest open popup. An index past the end of the menu also stops
        // the walk before it is used to look up an item.
        if (level >= openPath_.size() || openPath_[level] >= menu->items.size()) break;
        anchor = entries[first + openPath_[level]].rect;
        handle = menu->items[openPath_[level]].popup;
    }
    return entries;
}

// The command's own entry wins at once, while an entry leading to it is only remembered. If entry
// 2 of the first popup leads there, the first call gives that entry; once it is tapped openPath_
// is {2} and the next call gives the command's entry.
std::optional<RECT> MenuBar::nextTapFor(const RECT& bar, UINT command) const {
    auto& menus = WindowSystem::current().menus();
    const auto entries = popupEntries(bar);
    std::optional<RECT> found;
    for (auto& entry : entries) {
        if (!entry.enabled) continue;
        if (!entry.opensMenu && entry.command == command) return entry.rect;
        // An entry that opens a popup holding the command, and whose popup is not open yet.
        if (entry.opensMenu && !(entry.level < openPath_.size() && openPath_[entry.level] == entry.index)) {
            HMENU handle = keys_[static_cast<size_t>(openPopup_)].popup;
            // Follows openPath_ from the soft key's popup to the menu that holds this entry.
            // popupEntries has just walked the same path, so each handle on the way is found.
            for (size_t level = 0; level < entry.level && handle; ++level)
                handle = menus.find(handle)->items[openPath_[level]].popup;
            const Menu* menu = handle ? menus.find(handle) : nullptr;
            if (menu && availableIn(const_cast<MenuTable&>(menus), menu->items[entry.index].popup, command))
                found = entry.rect;
        }
    }
    return found;
}

// self_ must name the bar before this runs, which is why the callers set it first. A capture held
// by another window is left alone.
void MenuBar::closePopups() {
    openPopup_ = -1;
    openPath_.clear();
    auto& capture = WindowSystem::current().capture();
    if (capture == self_) capture = nullptr;
}

// The pen: down and up on the same soft key press it; with a popup open, down and up on one of
// its entries choose it, and a down anywhere else closes it; down and up on the input-panel
// button open or close the soft keyboard.
LRESULT MenuBar::penDown(HWND self, POINT point) {
    LockedWindow window(self);
    if (!window) return 0;
    const RECT bar = screenRect(*window);
    const POINT at{bar.left + point.x, bar.top + point.y};
    pressedKey_ = -1;
    pressedEntry_ = -1;
    if (openPopup_ >= 0) {
        const auto entries = popupEntries(bar);
        // The later popups lie over the earlier ones.
        for (size_t i = 0; i < entries.size(); ++i)
            if (contains(entries[i].rect, at)) pressedEntry_ = static_cast<int>(i);
        // The choice waits for penUp; until then the popup stays open and keeps the capture.
        if (pressedEntry_ >= 0) return 0;
        const int key = keyAt(bar, at);
        self_ = self;
        closePopups();
        // The popup's own key closes it; the other key is pressed as usual.
        if (key < 0 || keys_[static_cast<size_t>(key)].popup) return 0;
        pressedKey_ = key;
        // closePopups gave up the capture, so it is taken again for the key now held down.
        window.system().capture() = self;
        return 0;
    }
    // The soft keys are the owner's: while a modal window has disabled it, they take no tap. The
    // input-panel button is the shell's and always does.
    auto owner = window.system().windows().find(window->owner);
    if (!owner || usable(window.system(), *owner)) pressedKey_ = keyAt(bar, at);
    // keyAt returns only -1, 0 or 1, so the value 2 can mark the input-panel button in the same
    // field.
    if (pressedKey_ < 0 && contains(inputPanelButtonRect(bar), at)) pressedKey_ = kInputPanelButton;
    if (pressedKey_ >= 0) window.system().capture() = self;
    return 0;
}

LRESULT MenuBar::penUp(HWND self, POINT point) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto window = system.windows().find(self);
    if (!window) return 0;
    const RECT bar = screenRect(*window);
    const POINT at{bar.left + point.x, bar.top + point.y};
    // The pressed state is copied and cleared up front, so every return below leaves nothing
    // pressed for the next pen up.
    const int pressedKey = pressedKey_;
    const int pressedEntry = pressedEntry_;
    pressedKey_ = -1;
    pressedEntry_ = -1;
    if (pressedEntry >= 0) {
        const auto entries = popupEntries(bar);
        // The list is rebuilt from the current menus, so an index recorded at pen down is checked
        // against its size again.
        if (static_cast<size_t>(pressedEntry) >= entries.size()) return 0;
        const auto& entry = entries[static_cast<size_t>(pressedEntry)];
        if (!contains(entry.rect, at) || !entry.enabled) return 0;
        if (entry.opensMenu) {
            // Drops the popups below this entry's level before opening its own. With openPath_ {1,
            // 3}, choosing entry 2 at level 1 leaves {1} and then gives {1, 2}.
            openPath_.resize(entry.level);
            openPath_.push_back(entry.index);
            return 0;
        }
        return sendCommand(lock, self, entry.command);
    }
    // An open popup keeps the capture, because the next tap must reach this bar wherever it lands.
    if (system.capture() == self && openPopup_ < 0) system.capture() = nullptr;
    // Handled before keys_ is indexed, since this value is a marker and not a key's position.
    if (pressedKey == kInputPanelButton) {
        if (!contains(inputPanelButtonRect(bar), at)) return 0;
        lock.unlock();
        toggleInputPanel();
        return 0;
    }
    if (pressedKey < 0 || keyAt(bar, at) != pressedKey) return 0;
    auto& key = keys_[static_cast<size_t>(pressedKey)];
    if (!key.enabled) return 0;
    return pressKey(lock, self, static_cast<size_t>(pressedKey));
}

void MenuBar::describe(const Window& window, nlohmann::json& out) const {
    auto& menus = WindowSystem::current().menus();
    out["kind"] = kinds::menuBar;
    auto keys = nlohmann::json::array();
    for (auto& key : keys_) {
        nlohmann::json entry{{"text", toUtf8(key.text)}, {"enabled", key.enabled}};
        if (key.popup)
            entry["menu"] = describeMenu(menus, key.popup);
        else
            entry["command"] = key.command;
        keys.push_back(entry);
    }
    out["softKeys"] = keys;
    out["openMenu"] = openPopup_;
    // Where the screen shows the keys and the open popup's entries.
    const RECT bar = screenRect(window);
    auto rectJson = [](const RECT& rect) {
        return nlohmann::json{{"x", rect.left}, {"y", rect.top}, {"width", rect.right - rect.left},
                              {"height", rect.bottom - rect.top}};
    };
    auto keyRects = nlohmann::json::array();
    // Two rectangles are written however many keys the bar has, so their count can differ from
    // that of "softKeys".
    for (size_t i = 0; i < 2; ++i) keyRects.push_back(rectJson(keyRect(bar, i)));
    out["keyRects"] = keyRects;
    out["inputPanelRect"] = rectJson(inputPanelButtonRect(bar));
    if (openPopup_ >= 0) {
        // One list of rectangles for each open popup, the soft key's first.
        auto levels = nlohmann::json::array();
        for (auto& entry : popupEntries(bar)) {
            // Entries arrive with their levels in rising order, so a new list is started when the
            // first entry of the next level comes.
            if (entry.level >= levels.size()) levels.push_back(nlohmann::json::array());
            levels[entry.level].push_back(rectJson(entry.rect));
        }
        out["menuRects"] = levels;
        out["openPath"] = openPath_;
    }
}

}  // namespace pelmora::emu::window
