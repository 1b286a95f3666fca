#include "menu_bar.h"

#include "api_guard.h"
#include "builtin_classes.h"
#include "control_support.h"
#include "platform/controls.h"
#include "platform/shell.h"
#include "window_lifecycle.h"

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
            return DefWindowProcW(self, message, wParam, lParam);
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

using namespace pelmora::emu::window;

PLATFORM_API BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        if (!info || info->cbSize != sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto& system = WindowSystem::current();
        HMENU menu = nullptr;
        std::vector<MenuBar::SoftKey> keys;
        if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
            if (!(info->dwFlags & SHCMBF_HMENU)) {
                // Tool bar resources are not offered on this handheld.
                SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
                return FALSE;
            }
            ResourceLookup lookup;
            {
                std::lock_guard lock(system.mutex());
                lookup = system.resourceLookup();
            }
            auto data = lookup ? lookup(info->hInstRes, kMenuResource, MAKEINTRESOURCEW(info->nToolBarId))
                               : std::nullopt;
            if (!data) {
                SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
                return FALSE;
            }
            std::lock_guard lock(system.mutex());
            auto parsed = system.menus().fromResource(*data);
            if (!parsed) {
                SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
                return FALSE;
            }
            menu = *parsed;
            for (auto& item : system.menus().find(menu)->items)
                keys.push_back({item.text, item.command, item.popup, !item.grayed()});
        }
        WindowRequest request;
        request.className = kMenuBarClass;
        request.style = WS_POPUP | ((info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
        {
            std::lock_guard lock(system.mutex());
            auto& screen = system.screen();
            request.x = 0;
            request.y = screen.height() - screen.menuBarHeight();
            request.width = screen.width();
            request.height = screen.menuBarHeight();
        }
        HWND bar = createWindow(request);
        if (!bar) {
            std::lock_guard lock(system.mutex());
            if (menu) system.menus().destroy(menu);
            return FALSE;
        }
        {
            std::lock_guard lock(system.mutex());
            auto window = system.windows().find(bar);
            window->owner = info->hwndParent;
            window->control = std::make_unique<MenuBar>(menu, std::move(keys));
        }
        info->hwndMB = bar;
        return TRUE;
    });
}

PLATFORM_API HRESULT SHEnableSoftkey(HWND menuBar, UINT item, BOOL byIndex, BOOL enable) {
    return guarded<HRESULT>(E_FAIL, [&]() -> HRESULT {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        auto window = system.windows().find(menuBar);
        auto bar = window ? dynamic_cast<MenuBar*>(window->control.get()) : nullptr;
        if (!bar) return E_INVALIDARG;
        auto& keys = bar->keys();
        for (size_t i = 0; i < keys.size(); ++i)
            if (byIndex ? i == item : (!keys[i].popup && keys[i].command == item)) {
                keys[i].enabled = enable != FALSE;
                return S_OK;
            }
        return E_FAIL;
    });
}

PLATFORM_API DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    return guarded<DWORD>(0xFFFFFFFFu, [&]() -> DWORD {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        MenuItem* target = nullptr;
        if (flags & MF_BYPOSITION) {
            if (Menu* found = system.menus().find(menu); found && item < found->items.size())
                target = &found->items[item];
        } else {
            target = system.menus().itemByCommand(menu, item);
        }
        if (!target) return 0xFFFFFFFFu;
        DWORD previous = target->flags & (MF_GRAYED | MF_DISABLED);
        target->flags = (target->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
        return previous;
    });
}

PLATFORM_API BOOL DestroyMenu(HMENU menu) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        if (!system.menus().destroy(menu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}
