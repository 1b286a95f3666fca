#include "menu.h"

namespace pelmora::emu::window {

HMENU MenuTable::add(Menu menu) {
    HMENU handle = reinterpret_cast<HMENU>(nextHandle_);
    nextHandle_ += 4;
    menu.handle = handle;
    menus_[handle] = std::move(menu);
    return handle;
}

HMENU MenuTable::addItems(const std::vector<resources::MenuItem>& items) {
    Menu menu;
    for (auto& stored : items) {
        MenuItem item;
        item.text = stored.text;
        item.flags = stored.flags;
        if (stored.popup) {
            item.flags |= MF_POPUP;
            item.popup = addItems(stored.items);
        } else {
            item.command = stored.id;
            if (stored.separator()) item.flags |= MF_SEPARATOR;
        }
        menu.items.push_back(std::move(item));
    }
    return add(std::move(menu));
}

HMENU MenuTable::fromTemplate(const resources::MenuTemplate& menuTemplate) {
    return addItems(menuTemplate.items);
}

Menu* MenuTable::find(HMENU handle) {
    auto found = menus_.find(handle);
    return found == menus_.end() ? nullptr : &found->second;
}

const Menu* MenuTable::find(HMENU handle) const {
    auto found = menus_.find(handle);
    return found == menus_.end() ? nullptr : &found->second;
}

bool MenuTable::destroy(HMENU handle) {
    auto found = menus_.find(handle);
    if (found == menus_.end()) return false;
    std::vector<HMENU> popups;
    for (auto& item : found->second.items)
        if (item.popup) popups.push_back(item.popup);
    menus_.erase(found);
    for (HMENU popup : popups) destroy(popup);
    return true;
}

MenuItem* MenuTable::itemByCommand(HMENU handle, UINT command) {
    Menu* menu = find(handle);
    if (!menu) return nullptr;
    for (auto& item : menu->items) {
        if (!item.popup && item.command == command) return &item;
        if (item.popup)
            if (MenuItem* inner = itemByCommand(item.popup, command)) return inner;
    }
    return nullptr;
}

}  // namespace pelmora::emu::window
