// Menus: the items of a menu resource, with their commands, popups and states.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/window.h"

namespace pelmora::emu::window {

struct MenuItem {
    UINT command = 0;  // 0 for a popup entry
    std::u16string text;
    UINT flags = 0;    // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    HMENU popup = nullptr;
    bool grayed() const { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }
};

struct Menu {
    HMENU handle = nullptr;
    std::vector<MenuItem> items;
};

class MenuTable {
public:
    // Builds a menu and its popups from menu resource data; nullopt for data that is not a
    // well-formed menu resource (nothing is read past its end).
    std::optional<HMENU> fromResource(std::span<const BYTE> data);
    Menu* find(HMENU handle);
    const Menu* find(HMENU handle) const;
    // Removes the menu and its popups.
    bool destroy(HMENU handle);
    // The item with this command in the menu or any popup below it.
    MenuItem* itemByCommand(HMENU menu, UINT command);
    void clear() { menus_.clear(); }

private:
    HMENU add(Menu menu);
    bool parseItems(std::span<const BYTE> data, size_t& offset, Menu& menu, int depth);
    std::map<HMENU, Menu> menus_;
    uintptr_t nextHandle_ = 0x80000;
};

}  // namespace pelmora::emu::window
