// Dialog templates, plain (DLGTEMPLATE with DLGITEMTEMPLATE items) and extended
// (DLGTEMPLATEEX), parsed into plain records for the window system.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "resource_name.h"

namespace pelmora::emu::resources {

inline constexpr DWORD dialogSetFont = 0x40;  // DS_SETFONT

// Atoms of the predefined control classes.
namespace class_atom {
inline constexpr WORD button = 0x0080;
inline constexpr WORD edit = 0x0081;
inline constexpr WORD staticText = 0x0082;
inline constexpr WORD listBox = 0x0083;
inline constexpr WORD scrollBar = 0x0084;
inline constexpr WORD comboBox = 0x0085;
}  // namespace class_atom

// A field that holds nothing, a number, or a string (menu, class, control text).
struct NameOrNumber {
    bool present = false;
    ResourceName value;

    bool isNumber() const { return present && value.isId(); }
};

struct DialogItem {
    DWORD helpId = 0;  // extended only
    DWORD style = 0;
    DWORD exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;  // a WORD in plain templates
    NameOrNumber windowClass;
    NameOrNumber text;
    std::vector<uint8_t> creationData;
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0;  // extended only
    DWORD style = 0;
    DWORD exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrNumber menu;
    NameOrNumber windowClass;
    std::u16string title;
    bool hasFont = false;  // DS_SETFONT
    WORD pointSize = 0;
    WORD weight = 0;       // extended only
    BYTE italic = 0;       // extended only
    BYTE charset = 0;      // extended only
    std::u16string faceName;
    std::vector<DialogItem> items;
};

// Throws MalformedResource for a truncated or malformed template.
DialogTemplate parseDialogTemplate(ByteSpan data);

// The atom of a control class given by atom or by the name of a predefined class (windres
// writes "edit" as the name "EDIT"); nothing for other classes (SysListView32).
std::optional<WORD> predefinedClassAtom(const NameOrNumber& windowClass);

}  // namespace pelmora::emu::resources
