#include "menu_bar.h"

#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "control_support.h"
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
        case kSoftKeyMessage: {
            if (wParam >= keys_.size() || !keys_[wParam].enabled) return FALSE;
            auto& key = keys_[wParam];
            if (key.popup) {
                openPopup_ = openPopup_ == static_cast<int>(wParam) ? -1 : static_cast<int>(wParam);
                return TRUE;
            }
            UINT command = key.command;
            openPopup_ = -1;
            lock.unlock();
            auto place = placeOf(self);
            if (place.parent) sendMessage(place.parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
            return TRUE;
        }
        case kCommandMessage: {
            if (!commandAvailable(static_cast<UINT>(wParam))) return FALSE;
            openPopup_ = -1;
            lock.unlock();
            auto place = placeOf(self);
            if (place.parent) sendMessage(place.parent, WM_COMMAND, MAKEWPARAM(wParam, 0), 0);
            return TRUE;
        }
        case WM_DESTROY:
            if (menu_) system.menus().destroy(menu_);
            menu_ = nullptr;
            return 0;
        default:
            lock.unlock();
            return defaultProcedure(self, message, wParam, lParam);
    }
}

void MenuBar::describe(const Window&, nlohmann::json& out) const {
    auto& menus = WindowSystem::current().menus();
    out["kind"] = "menu bar";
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
}

}  // namespace pelmora::emu::window
