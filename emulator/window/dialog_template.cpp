/*
 * Parses the classic and the extended dialog template into one plain record. A bounds-checked
 * reader walks the bytes once from front to back: header, menu, class, title, font, then the
 * items. A failed read ends the parse with nullopt, so a caller gets a whole template or none. The
 * order of reads is the format itself, so reads whose values are dropped must stay.
 */
#include "dialog_template.h"

#include <cstring>

namespace pelmora::emu::window {

namespace {
// A cursor over the bytes. A read that fails may have moved past part of its value, so a caller
// gives up on the first false.
class Reader {
public:
    explicit Reader(std::span<const BYTE> data) : data_(data) {}
    bool word(WORD& value) {
        if (offset_ + 2 > data_.size()) return false;
        // Low byte first: 0x34 0x12 gives 0x1234.
        value = static_cast<WORD>(data_[offset_] | (data_[offset_ + 1] << 8));
        offset_ += 2;
        return true;
    }
    bool dword(DWORD& value) {
        WORD low, high;
        if (!word(low) || !word(high)) return false;
        value = low | (static_cast<DWORD>(high) << 16);
        return true;
    }
    bool shortValue(short& value) {
        WORD raw;
        if (!word(raw)) return false;
        value = static_cast<short>(raw);
        return true;
    }
    bool string(std::u16string& text) {
        text.clear();
        for (WORD c; word(c);) {
            if (c == 0) return true;
            text.push_back(static_cast<char16_t>(c));
        }
        return false;
    }
    // A name or an ordinal: 0 none, 0xFFFF and a number, else a string.
    bool nameOrOrdinal(std::u16string& text, WORD& ordinal) {
        ordinal = 0;
        WORD first;
        if (!word(first)) return false;
        if (first == 0) return true;
        if (first == 0xFFFF) return word(ordinal);
        // The word read was already the string's first character, so it is given back.
        offset_ -= 2;
        return string(text);
    }
    // Rounds up to a multiple of 4 from the start of the data: 21 becomes 24, 24 stays. It may
    // pass the end, where the next read then fails.
    void alignDword() { offset_ = (offset_ + 3) & ~size_t{3}; }
    bool skip(size_t count) {
        if (offset_ + count > data_.size()) return false;
        offset_ += count;
        return true;
    }

private:
    std::span<const BYTE> data_;
    size_t offset_ = 0;
};

// An empty name makes the parser reject the template.
std::u16string predefinedClass(WORD atom) {
    switch (atom) {
        case 0x80: return u"Button";
        case 0x81: return u"Edit";
        case 0x82: return u"Static";
        case 0x83: return u"ListBox";
        case 0x84: return u"ScrollBar";
        case 0x85: return u"ComboBox";
        default: return {};
    }
}
}  // namespace

std::optional<DialogTemplate> parseDialogTemplate(std::span<const BYTE> data) {
    Reader in(data);
    DialogTemplate dialog;
    WORD version, signature;
    if (!in.word(version) || !in.word(signature)) return std::nullopt;
    bool extended = version == 1 && signature == 0xFFFF;
    WORD count;
    if (extended) {
        DWORD help;
        if (!in.dword(help) || !in.dword(dialog.exStyle) || !in.dword(dialog.style)) return std::nullopt;
    } else {
        // In the classic form the two words already read are the halves of the style: 0x00C8 and
        // 0x80C8 give 0x80C800C8.
        dialog.style = version | (static_cast<DWORD>(signature) << 16);
        if (!in.dword(dialog.exStyle)) return std::nullopt;
    }
    if (!in.word(count) || !in.shortValue(dialog.x) || !in.shortValue(dialog.y) ||
        !in.shortValue(dialog.cx) || !in.shortValue(dialog.cy))
        return std::nullopt;
    std::u16string menu, className;
    WORD ordinal;
    // Menu and class are read just to get past them.
    if (!in.nameOrOrdinal(menu, ordinal) || !in.nameOrOrdinal(className, ordinal) || !in.string(dialog.title))
        return std::nullopt;
    if (dialog.style & DS_SETFONT) {
        if (!in.word(dialog.pointSize)) return std::nullopt;
        if (extended) {
            WORD weight, italicAndCharset;
            if (!in.word(weight) || !in.word(italicAndCharset)) return std::nullopt;
        }
        if (!in.string(dialog.font)) return std::nullopt;
    }
    for (WORD i = 0; i < count; ++i) {
        in.alignDword();
        DialogItemTemplate item;
        // The extended form puts exStyle before style and has a 32-bit id; the classic form has
        // them the other way round and a 16-bit id.
        if (extended) {
            DWORD help, id;
            if (!in.dword(help) || !in.dword(item.exStyle) || !in.dword(item.style)) return std::nullopt;
            if (!in.shortValue(item.x) || !in.shortValue(item.y) || !in.shortValue(item.cx) ||
                !in.shortValue(item.cy) || !in.dword(id))
                return std::nullopt;
            item.id = static_cast<int>(id);
        } else {
            WORD id;
            if (!in.dword(item.style) || !in.dword(item.exStyle) || !in.shortValue(item.x) ||
                !in.shortValue(item.y) || !in.shortValue(item.cx) || !in.shortValue(item.cy) || !in.word(id))
                return std::nullopt;
            item.id = id;
        }
        WORD classAtom, textOrdinal;
        if (!in.nameOrOrdinal(item.className, classAtom)) return std::nullopt;
        if (classAtom) {
            item.className = predefinedClass(classAtom);
            if (item.className.empty()) return std::nullopt;
        }
        // A number in place of the text is dropped and the text stays empty.
        if (!in.nameOrOrdinal(item.text, textOrdinal)) return std::nullopt;
        WORD extra;
        // Creation data after the item, counted in bytes, is stepped over.
        if (!in.word(extra) || !in.skip(extra)) return std::nullopt;
        dialog.items.push_back(std::move(item));
    }
    return dialog;
}

}  // namespace pelmora::emu::window
