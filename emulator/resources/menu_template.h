// Menu resources, plain (MENU) and extended (MENUEX), parsed into plain records for the window
// system.
#pragma once

#include <string>
#include <vector>

#include "byte_reader.h"
#include "platform/base.h"

namespace pelmora::emu::resources {

// The item flags a menu resource stores (the platform's MF_ numbers; MFT_ and MFS_ bits of
// extended menus are the same numbers).
namespace menu_flags {
inline constexpr DWORD grayed = 0x0001;
inline constexpr DWORD disabled = 0x0002;
inline constexpr DWORD checked = 0x0008;
inline constexpr DWORD popup = 0x0010;
inline constexpr DWORD end = 0x0080;
inline constexpr DWORD separator = 0x0800;
}  // namespace menu_flags

struct MenuItem {
    DWORD id = 0;      // 0 for popups of plain menus
    DWORD flags = 0;   // plain: the stored flags without MF_POPUP and MF_END; extended: type | state
    std::u16string text;
    bool popup = false;
    DWORD helpId = 0;  // extended popups only
    std::vector<MenuItem> items;  // of a popup

    bool grayed() const { return (flags & (menu_flags::grayed | menu_flags::disabled)) != 0; }
    bool checked() const { return (flags & menu_flags::checked) != 0; }
    // A plain menu writes a separator as an item without id and text.
    bool separator() const {
        return (flags & menu_flags::separator) != 0 || (!popup && id == 0 && text.empty());
    }
};

struct MenuTemplate {
    bool extended = false;
    DWORD helpId = 0;  // extended menus only
    std::vector<MenuItem> items;
};

// Throws MalformedResource for a truncated or malformed menu (also one nested too deeply).
MenuTemplate parseMenuTemplate(ByteSpan data);

}  // namespace pelmora::emu::resources
