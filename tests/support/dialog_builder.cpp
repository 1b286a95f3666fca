/*
 * Writes dialog templates and menu resources as little-endian bytes. A dialog's constructor writes
 * the header with an item count of zero, each item() appends one control and raises the count, and
 * bytes() writes the count into the header. get() goes through bytes() and hands out an aligned
 * copy. Menus are written recursively, depth first.
 */
#include "dialog_builder.h"

#include <cstring>

namespace pelmora::testing {

DialogBuilder::DialogBuilder(DWORD style, short x, short y, short cx, short cy, std::u16string title) {
    dword(style);
    dword(0);
    word(0);  // count, patched
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(0);  // menu
    word(0);  // class
    text(title);
    // The template has a point size and typeface only when this style bit is set, so both must be
    // left out otherwise.
    if (style & DS_SETFONT) {
        word(8);
        text(u"MS Shell Dlg");
    }
}

void DialogBuilder::word(WORD value) {
    data_.push_back(static_cast<BYTE>(value & 0xFF));
    data_.push_back(static_cast<BYTE>(value >> 8));
}
void DialogBuilder::dword(DWORD value) {
    word(static_cast<WORD>(value & 0xFFFF));
    word(static_cast<WORD>(value >> 16));
}
void DialogBuilder::text(const std::u16string& value) {
    for (char16_t c : value) word(c);
    word(0);
}
// Each item must start on a 4-byte boundary from the template's start: 26 bytes are padded to 28.
void DialogBuilder::align() {
    while (data_.size() % 4) data_.push_back(0);
}

DialogBuilder& DialogBuilder::item(WORD classAtom, WORD id, DWORD style, short x, short y, short cx,
                                   short cy, std::u16string title) {
    align();
    dword(style);
    dword(0);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(id);
    // This marker says that a predefined class atom follows in place of a class name.
    word(0xFFFF);
    word(classAtom);
    text(title);
    word(0);
    ++count_;
    return *this;
}

DialogBuilder& DialogBuilder::item(const std::u16string& className, WORD id, DWORD style, short x,
                                   short y, short cx, short cy) {
    align();
    dword(style);
    dword(0);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(id);
    text(className);
    text(u"");
    word(0);
    ++count_;
    return *this;
}

const std::vector<BYTE>& DialogBuilder::bytes() {
    // The count follows the two 4-byte style fields, hence offset 8, low byte first.
    data_[8] = static_cast<BYTE>(count_ & 0xFF);
    data_[9] = static_cast<BYTE>(count_ >> 8);
    return data_;
}

const DLGTEMPLATE* DialogBuilder::get() {
    bytes();
    // Rounds up to whole 32-bit units, so 30 bytes take 8 units. The units give the alignment the
    // template needs; the returned pointer lasts until the next get() or the builder's end.
    storage_.assign((data_.size() + 3) / 4, 0);
    std::memcpy(storage_.data(), data_.data(), data_.size());
    return reinterpret_cast<const DLGTEMPLATE*>(storage_.data());
}

namespace {
void appendMenu(std::vector<BYTE>& out, const std::vector<MenuEntry>& entries) {
    auto word = [&](WORD value) {
        out.push_back(static_cast<BYTE>(value & 0xFF));
        out.push_back(static_cast<BYTE>(value >> 8));
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        auto& entry = entries[i];
        WORD flags = entry.flags;
        if (!entry.items.empty()) flags |= MF_POPUP;
        // Only the last entry of each level carries MF_END, which is how a reader knows that a
        // popup's items are over.
        if (i + 1 == entries.size()) flags |= MF_END;
        word(flags);
        // A popup has no id field; its items follow its text instead.
        if (entry.items.empty()) word(entry.id);
        for (char16_t c : entry.text) word(c);
        word(0);
        if (!entry.items.empty()) appendMenu(out, entry.items);
    }
}
}  // namespace

std::vector<BYTE> buildMenuResource(const std::vector<MenuEntry>& entries) {
    // The menu header: version and extra header size, both zero words.
    std::vector<BYTE> out{0, 0, 0, 0};
    appendMenu(out, entries);
    return out;
}

}  // namespace pelmora::testing
