// PNG files of 8-bit RGBA pictures, for the icons the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::emu::browser {

// `pixels` are 0xAARRGGBB, rows from the top, width * height of them. Throws
// std::invalid_argument when the count does not match or a side is 0.
std::string encodePng(int width, int height, const std::vector<std::uint32_t>& pixels);

}  // namespace pelmora::emu::browser
