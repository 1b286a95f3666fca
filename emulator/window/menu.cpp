/*
 * Turns the bytes of a menu resource into a tree of menus kept in one map, where a popup is a menu
 * of its own and its parent item holds just the handle. fromResource reads the header and hands
 * the rest to parseItems, which recurses into popups and registers each through add before its
 * parent is complete. Lookups and destroy then follow those handles through the map.
 */
#include "menu.h"

namespace pelmora::emu::window {

namespace {
// Reads a little-endian word, so the bytes 34 12 give 0x1234. With fewer than two bytes left it
// fails and leaves offset where it was.
bool readWord(std::span<const BYTE> data, size_t& offset, WORD& value) {
    if (offset + 2 > data.size()) return false;
    value = static_cast<WORD>(data[offset] | (data[offset + 1] << 8));
    offset += 2;
    return true;
}

bool readString(std::span<const BYTE> data, size_t& offset, std::u16string& text) {
    text.clear();
    for (;;) {
        WORD c;
        if (!readWord(data, offset, c)) return false;
        if (c == 0) return true;
        text.push_back(static_cast<char16_t>(c));
    }
}

constexpr int kMaxDepth = 8;
}  // namespace

HMENU MenuTable::add(Menu menu) {
    HMENU handle = reinterpret_cast<HMENU>(nextHandle_);
    nextHandle_ += 4;
    menu.handle = handle;
    menus_[handle] = std::move(menu);
    return handle;
}

bool MenuTable::parseItems(std::span<const BYTE> data, size_t& offset, Menu& menu, int depth) {
    // The top level is depth 0, so nine nested levels pass and a tenth fails the whole parse,
    // which bounds the recursion.
    if (depth > kMaxDepth) return false;
    for (;;) {
        WORD flags;
        if (!readWord(data, offset, flags)) return false;
        MenuItem item;
        item.flags = flags & ~static_cast<UINT>(MF_END);
        if (!(flags & MF_POPUP)) {
            WORD command;
            if (!readWord(data, offset, command)) return false;
            item.command = command;
        }
        if (!readString(data, offset, item.text)) return false;
        if (flags & MF_POPUP) {
            Menu popup;
            if (!parseItems(data, offset, popup, depth + 1)) return false;
            item.popup = add(std::move(popup));
        } else if (item.command == 0 && item.text.empty()) {
            item.flags |= MF_SEPARATOR;
        }
        menu.items.push_back(std::move(item));
        if (flags & MF_END) return true;
    }
}

std::optional<HMENU> MenuTable::fromResource(std::span<const BYTE> data) {
    size_t offset = 0;
    WORD version, headerSize;
    if (!readWord(data, offset, version) || !readWord(data, offset, headerSize)) return std::nullopt;
    if (version != 0) return std::nullopt;
    offset += headerSize;
    // Popups enter menus_ while their parent is still being parsed, so a failure half way puts the
    // whole map back. nextHandle_ is not rolled back, so handle values already used are not given
    // out again.
    auto saved = menus_;
    Menu menu;
    if (!parseItems(data, offset, menu, 0)) {
        menus_ = std::move(saved);
        return std::nullopt;
    }
    return add(std::move(menu));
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
    // Erasing the menu frees its items, so the popup handles are copied out first.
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
