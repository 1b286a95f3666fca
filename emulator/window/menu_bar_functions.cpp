// The menu bar functions: the bar under a window, its soft keys and their menus.
#include "menu_bar.h"

#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "control_support.h"
#include "platform/controls.h"
#include "platform/shell.h"
#include "resource_source.h"
#include "window_lifecycle.h"

using namespace pelmora::emu::window;
using pelmora::emu::kernel::platformCall;

// Creates the bar window first and attaches the MenuBar control to it afterwards. The lock is
// taken in short scopes around the shared tables and is not held across createWindow. With
// SHCMBF_EMPTYBAR the bar has neither menu nor keys.
PLATFORM_API BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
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
            auto parsed = menuResource(info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId));
            if (!parsed) return FALSE;
            std::lock_guard lock(system.mutex());
            menu = system.menus().fromTemplate(*parsed);
            // Each key copies the text, command and state of a top-level item but shares its popup
            // by handle. SHEnableSoftkey later changes the copy.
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
            // The bar fills the bottom of the screen: a height of 320 and a bar of 26 give y 294.
            request.y = screen.height() - screen.menuBarHeight();
            request.width = screen.width();
            request.height = screen.menuBarHeight();
        }
        HWND bar = createWindow(request);
        if (!bar) {
            std::lock_guard lock(system.mutex());
            // No MenuBar has taken over the menu yet, so it is destroyed here together with its
            // popups.
            if (menu) system.menus().destroy(menu);
            return FALSE;
        }
        {
            std::lock_guard lock(system.mutex());
            auto window = system.windows().find(bar);
            window->owner = info->hwndParent;
            // From here the control owns the menu and destroys it on WM_DESTROY.
            window->control = std::make_unique<MenuBar>(menu, std::move(keys));
        }
        info->hwndMB = bar;
        return TRUE;
    });
}

// A window that is not a menu bar gives E_INVALIDARG, and a bar without the key gives E_FAIL. By
// command only plain keys match; a popup key is reached by index.
PLATFORM_API HRESULT SHEnableSoftkey(HWND menuBar, UINT item, BOOL byIndex, BOOL enable) {
    return platformCall<HRESULT>(E_FAIL, [&]() -> HRESULT {
        LockedWindow window(menuBar);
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

// By position the item must be in this very menu and may open a popup. By command the search also
// goes through the popups below, but finds only items that open none.
PLATFORM_API DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    return platformCall<DWORD>(0xFFFFFFFFu, [&]() -> DWORD {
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
        // Only the two state bits are replaced. A checked and grayed item has flags 9; enabling it
        // leaves 8, the check mark, and returns the earlier state 1.
        target->flags = (target->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
        return previous;
    });
}

// Popups go with the menu, so their handles stop working too, and a second call for the same
// handle fails.
PLATFORM_API BOOL DestroyMenu(HMENU menu) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        if (!system.menus().destroy(menu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}
