/*
 * Decodes standard menu and dialog templates from raw bytes into plain structs. Both readers walk
 * the buffer once through a Cursor, so the order of the reads is the binary layout itself and must
 * not be rearranged. Any read past the end throws, which means a caller gets a complete result or
 * an exception. The menu reader recurses for popups, while the dialog reader loops over a stored
 * control count.
 */
#include "template_reader.h"

#include <cstring>
#include <stdexcept>

namespace pelmora::testing {

namespace {

class Cursor {
public:
    Cursor(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    uint16_t word() {
        need(2);
        uint16_t value;
        std::memcpy(&value, data_ + offset_, 2);
        offset_ += 2;
        return value;
    }
    uint32_t dword() {
        // The low word is read in its own statement because the operands of | have no fixed
        // evaluation order. Words 0x0001 then 0xFFFF give 0xFFFF0001.
        uint32_t low = word();
        return low | (uint32_t(word()) << 16);
    }
    int16_t shortValue() { return static_cast<int16_t>(word()); }
    std::u16string string() {
        std::u16string text;
        for (char16_t c = char16_t(word()); c != 0; c = char16_t(word())) text.push_back(c);
        return text;
    }
    NameOrOrdinal nameOrOrdinal() {
        NameOrOrdinal result;
        // Peeks at the first word without advancing: unless it is the 0xFFFF marker, it is already
        // the string's first character, or its terminator for an empty name.
        need(2);
        uint16_t first;
        std::memcpy(&first, data_ + offset_, 2);
        if (first == 0xFFFF) {
            word();
            result.isOrdinal = true;
            result.ordinal = word();
        } else {
            result.name = string();
        }
        return result;
    }
    void alignToDword() {
        // Rounds up to a multiple of 4 counted from the buffer's start: 5 becomes 8, 8 stays. The
        // result is capped at size_, since padding may be missing after the last item.
        size_t aligned = (offset_ + 3) & ~size_t(3);
        offset_ = aligned <= size_ ? aligned : size_;
    }
    void skip(size_t bytes) {
        need(bytes);
        offset_ += bytes;
    }
    bool atEnd() const { return offset_ >= size_; }
    size_t remaining() const { return size_ - offset_; }

private:
    void need(size_t bytes) const {
        // offset_ never exceeds size_, so this subtraction cannot wrap, whereas offset_ + bytes
        // could.
        if (bytes > size_ - offset_) throw std::runtime_error("template is truncated");
    }
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

constexpr uint16_t menuPopup = 0x0010;
constexpr uint16_t menuEnd = 0x0080;
constexpr uint32_t dialogSetFont = 0x40;

std::vector<MenuEntry> readMenuLevel(Cursor& cursor, int depth) {
    if (depth > 8) throw std::runtime_error("menu nests too deep");
    std::vector<MenuEntry> entries;
    for (;;) {
        MenuEntry entry;
        entry.flags = cursor.word();
        // A popup stores no id word; reading one would swallow the start of its text.
        if (!(entry.flags & menuPopup)) entry.id = cursor.word();
        entry.text = cursor.string();
        if (entry.flags & menuPopup) entry.items = readMenuLevel(cursor, depth + 1);
        // The end flag closes only its own level, so a last popup's children are read first.
        bool last = (entry.flags & menuEnd) != 0;
        entries.push_back(std::move(entry));
        if (last) return entries;
    }
}

}  // namespace

std::vector<MenuEntry> readMenu(const void* data, size_t size) {
    Cursor cursor(data, size);
    uint16_t version = cursor.word();
    uint16_t headerSize = cursor.word();
    if (version != 0) throw std::runtime_error("not a standard menu template");
    cursor.skip(headerSize);
    return readMenuLevel(cursor, 0);
}

DialogTemplate readDialog(const void* data, size_t size) {
    Cursor cursor(data, size);
    DialogTemplate dialog;
    dialog.style = cursor.dword();
    dialog.exStyle = cursor.dword();
    if (dialog.style == 0xFFFF0001) throw std::runtime_error("an extended dialog template");
    uint16_t count = cursor.word();
    dialog.x = cursor.shortValue();
    dialog.y = cursor.shortValue();
    dialog.cx = cursor.shortValue();
    dialog.cy = cursor.shortValue();
    dialog.menu = cursor.nameOrOrdinal();
    dialog.windowClass = cursor.nameOrOrdinal();
    dialog.title = cursor.string();
    if (dialog.style & dialogSetFont) {
        dialog.pointSize = cursor.word();
        dialog.typeface = cursor.string();
    }
    for (uint16_t i = 0; i < count; ++i) {
        // Each control starts on a 4-byte boundary, wherever the preceding strings or creation
        // data ended.
        cursor.alignToDword();
        DialogControl control;
        control.style = cursor.dword();
        control.exStyle = cursor.dword();
        control.x = cursor.shortValue();
        control.y = cursor.shortValue();
        control.cx = cursor.shortValue();
        control.cy = cursor.shortValue();
        control.id = cursor.word();
        control.windowClass = cursor.nameOrOrdinal();
        control.text = cursor.nameOrOrdinal();
        control.creationDataSize = cursor.word();
        cursor.skip(control.creationDataSize);
        dialog.controls.push_back(std::move(control));
    }
    cursor.alignToDword();
    dialog.unreadBytes = cursor.remaining();
    return dialog;
}

}  // namespace pelmora::testing
