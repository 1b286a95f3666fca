// How wide a line of text is in the dialog font at a pixel size, as the screen draws it.
#pragma once

#include <string_view>

namespace pelmora::emu::window {

int textWidth(std::u16string_view text, int pixels);

}  // namespace pelmora::emu::window
