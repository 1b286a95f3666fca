// Readers of the binary menu and dialog templates the resource compiler writes, so that the
// tests can hold the compiled bytes against what the applet relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::testing {

struct MenuEntry {
    uint16_t flags = 0;
    uint16_t id = 0;  // 0 for a popup
    std::u16string text;
    std::vector<MenuEntry> items;  // a popup's entries

    bool isPopup() const { return (flags & 0x0010) != 0; }
};

// The top-level entries of a standard menu template; throws std::runtime_error when malformed.
std::vector<MenuEntry> readMenu(const void* data, size_t size);

// A class or resource name: an ordinal (atom) or a string.
struct NameOrOrdinal {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::u16string name;
};

struct DialogControl {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal text;
    uint16_t creationDataSize = 0;
};

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string title;
    uint16_t pointSize = 0;  // only with DS_SETFONT
    std::u16string typeface;
    std::vector<DialogControl> controls;
    size_t unreadBytes = 0;  // bytes after the last control, beyond its padding
};

// A standard (not extended) dialog template; throws std::runtime_error when malformed.
DialogTemplate readDialog(const void* data, size_t size);

}  // namespace pelmora::testing
