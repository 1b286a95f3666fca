/*
 * Parses a dialog template front to back through one ByteReader: header, menu, class, title,
 * optional font, then the items. The first two words choose between the plain and extended
 * layouts, and each item is read by that same choice. A field's position follows only from the
 * reads before it, so a wrong order or width shifts all that comes after. Separately, a control's
 * class can be mapped to its predefined atom.
 */
#include "dialog_template.h"
#include "text/case_folding.h"

namespace pelmora::emu::resources {

namespace {

constexpr WORD extendedSignature = 0xFFFF;

// 0x0000: nothing; 0xFFFF and a number; else a terminated string.
NameOrNumber nameOrNumber(ByteReader& reader) {
    const WORD first = reader.u16();
    if (first == 0x0000) return {};
    if (first == 0xFFFF) return {true, ResourceName(reader.u16())};
    // The word already read is the text's first character, so it goes back in front: the words O,
    // K, 0 give "OK".
    std::u16string text(1, static_cast<char16_t>(first));
    text += reader.terminatedString();
    return {true, ResourceName(std::move(text))};
}

void readGeometry(ByteReader& reader, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy) {
    x = reader.i16();
    y = reader.i16();
    cx = reader.i16();
    cy = reader.i16();
}

DialogItem readItem(ByteReader& reader, bool extended) {
    // Items start at multiples of 4 counted from the start of the span, so an item after offset 30
    // begins at 32. The span must therefore begin with the template itself.
    reader.align(4);
    DialogItem item;
    if (extended) {
        item.helpId = reader.u32();
        item.exStyle = reader.u32();
        item.style = reader.u32();
    } else {
        item.style = reader.u32();
        item.exStyle = reader.u32();
    }
    readGeometry(reader, item.x, item.y, item.cx, item.cy);
    item.id = extended ? reader.u32() : reader.u16();
    item.windowClass = nameOrNumber(reader);
    item.text = nameOrNumber(reader);
    // The count gives the bytes of creation data that follow it.
    const WORD creationBytes = reader.u16();
    ByteSpan creation = reader.bytes(creationBytes);
    // Copied, so that the item does not depend on the lifetime of the input bytes.
    item.creationData.assign(creation.begin(), creation.end());
    return item;
}

}  // namespace

DialogTemplate parseDialogTemplate(ByteSpan data) {
    ByteReader reader(data);
    DialogTemplate dialog;
    WORD count = 0;
    // Read as a plain template, these words would be the style 0xFFFF0001.
    if (data.size() >= 4 && reader.u16() == 1 && reader.u16() == extendedSignature) {
        dialog.extended = true;
        dialog.helpId = reader.u32();
        dialog.exStyle = reader.u32();
        dialog.style = reader.u32();
    } else {
        // The test above may have read one or both words, which here belong to the style.
        reader.seek(0);
        dialog.style = reader.u32();
        dialog.exStyle = reader.u32();
    }
    count = reader.u16();
    readGeometry(reader, dialog.x, dialog.y, dialog.cx, dialog.cy);
    dialog.menu = nameOrNumber(reader);
    dialog.windowClass = nameOrNumber(reader);
    dialog.title = reader.terminatedString();
    // The font fields are stored only with this style bit; reading them without it would eat into
    // the first item.
    if (dialog.style & dialogSetFont) {
        dialog.hasFont = true;
        dialog.pointSize = reader.u16();
        if (dialog.extended) {
            dialog.weight = reader.u16();
            dialog.italic = reader.u8();
            dialog.charset = reader.u8();
        }
        dialog.faceName = reader.terminatedString();
    }
    for (WORD i = 0; i < count; ++i) dialog.items.push_back(readItem(reader, dialog.extended));
    return dialog;
}

std::optional<WORD> predefinedClassAtom(const NameOrNumber& windowClass) {
    if (!windowClass.present) return std::nullopt;
    if (windowClass.value.isId()) {
        const WORD atom = windowClass.value.id();
        if (atom >= class_atom::button && atom <= class_atom::comboBox) return atom;
        return std::nullopt;
    }
    static const struct {
        const char16_t* name;
        WORD atom;
    } names[] = {{u"BUTTON", class_atom::button},       {u"EDIT", class_atom::edit},
                 {u"STATIC", class_atom::staticText},   {u"LISTBOX", class_atom::listBox},
                 {u"SCROLLBAR", class_atom::scrollBar}, {u"COMBOBOX", class_atom::comboBox}};
    // The table holds upper-case names, so "edit" and "Edit" both match "EDIT".
    const std::u16string upper = upperCasedAscii(windowClass.value.text());
    for (const auto& known : names)
        if (upper == known.name) return known.atom;
    return std::nullopt;
}

}  // namespace pelmora::emu::resources
