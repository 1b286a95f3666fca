// Where the window system finds the dialog templates and menus that programs name by number.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/window.h"

namespace pelmora::emu::window {

inline constexpr WORD kMenuResource = 4;    // RT_MENU
inline constexpr WORD kDialogResource = 5;  // RT_DIALOG

// Answers the bytes of resource (type, id) of a module, or nullopt when it has none.
using ResourceLookup =
    std::function<std::optional<std::vector<BYTE>>(HINSTANCE module, WORD type, LPCWSTR id)>;

}  // namespace pelmora::emu::window
