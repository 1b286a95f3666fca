// PNG files of 8-bit RGBA pictures: the icons the page shows, the screen's pictures, and the
// reference pictures a script compares the screen with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::emu::screen_render {

// `pixels` are 0xAARRGGBB, rows from the top, width * height of them. Throws
// std::invalid_argument when the count does not match or a side is 0.
// `quick` packs less tightly, several times faster: for pictures sent at once and not kept
// (an opaque one as RGB).
std::string encodePng(int width, int height, const std::vector<std::uint32_t>& pixels, bool quick = false);

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows from the top
};

// Any PNG file (every colour type and depth, interlaced or not) as 8-bit RGBA. Throws
// std::invalid_argument, saying why, for bytes that are not a whole PNG picture.
Picture decodePng(const std::string& png);

}  // namespace pelmora::emu::screen_render
