// Dialog templates in memory (DLGTEMPLATE and the extended form), parsed into plain records.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/window.h"

namespace pelmora::emu::window {

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::u16string className;  // the predefined classes by their names
    std::u16string text;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string title;
    WORD pointSize = 0;
    std::u16string font;
    std::vector<DialogItemTemplate> items;
};

// nullopt when the data ends early or holds a form this does not know; never reads past it.
std::optional<DialogTemplate> parseDialogTemplate(std::span<const BYTE> data);

}  // namespace pelmora::emu::window
