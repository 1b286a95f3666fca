/*
 * Turns the bytes of a menu resource into a MenuTemplate, going one call deeper for each popup.
 * The version word picks one of two item readers, which share a single ByteReader with their
 * nested calls, so a submenu's reader stops just where the next item of the parent begins. A list
 * carries no count: it ends with the item whose end bit is set, and so holds at least one item.
 */
#include "menu_template.h"

namespace pelmora::emu::resources {

namespace {

constexpr int maximumDepth = 16;
constexpr WORD extendedEnd = 0x0080;
constexpr WORD extendedPopup = 0x0001;

std::vector<MenuItem> plainItems(ByteReader& reader, int depth) {
    if (depth > maximumDepth) throw MalformedResource("menu nested too deeply");
    std::vector<MenuItem> items;
    for (;;) {
        const WORD stored = reader.u16();
        MenuItem item;
        item.popup = (stored & menu_flags::popup) != 0;
        item.flags = stored & ~(menu_flags::popup | menu_flags::end);
        if (!item.popup) item.id = reader.u16();
        item.text = reader.terminatedString();
        if (item.popup) item.items = plainItems(reader, depth + 1);
        items.push_back(std::move(item));
        // Tested on `stored`, as item.flags has lost the end bit, and only after the submenu is
        // read, since the last item may be a popup itself.
        if (stored & menu_flags::end) return items;
    }
}

std::vector<MenuItem> extendedItems(ByteReader& reader, int depth) {
    if (depth > maximumDepth) throw MalformedResource("menu nested too deeply");
    std::vector<MenuItem> items;
    for (;;) {
        reader.align(4);
        MenuItem item;
        const DWORD type = reader.u32();
        const DWORD state = reader.u32();
        item.flags = type | state;
        item.id = reader.u32();
        const WORD info = reader.u16();
        item.text = reader.terminatedString();
        item.popup = (info & extendedPopup) != 0;
        if (item.popup) {
            reader.align(4);
            item.helpId = reader.u32();
            item.items = extendedItems(reader, depth + 1);
        }
        items.push_back(std::move(item));
        if (info & extendedEnd) return items;
    }
}

}  // namespace

MenuTemplate parseMenuTemplate(ByteSpan data) {
    ByteReader reader(data);
    MenuTemplate menu;
    const WORD version = reader.u16();
    const WORD offset = reader.u16();
    if (version == 0) {
        reader.skip(offset);
        menu.items = plainItems(reader, 1);
    } else if (version == 1) {
        // The header goes on with the help id; the items start `offset` bytes after it began.
        if (offset < 4) throw MalformedResource("extended menu header too short");
        menu.extended = true;
        menu.helpId = reader.u32();
        // Reading the help id moved the reader to 8, but `offset` counts from 4: an offset of 4
        // puts the items at 8, one of 8 at 12.
        reader.seek(4);
        reader.skip(offset);
        menu.items = extendedItems(reader, 1);
    } else {
        throw MalformedResource("unknown menu version");
    }
    return menu;
}

}  // namespace pelmora::emu::resources
