/*
 * Compares two pictures position by position, counting the pixels that differ and painting the
 * result in the same pass.
 */
#include "picture_difference.h"

namespace pelmora::emu::screen_render {

namespace {

constexpr std::uint32_t red = 0xFFFF0000u;

// A pixel three quarters of the way to white, so that the red stands out from it.
std::uint32_t faded(std::uint32_t pixel) {
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t channel = (pixel >> shift) & 0xFF;
        // Black becomes (0 + 765) / 4 = 191 and white stays 255.
        out |= ((channel + 3 * 255) / 4) << shift;
    }
    return out;
}

}  // namespace

PictureDifference difference(const Picture& reference, const Picture& screen) {
    PictureDifference found;
    if (reference.width != screen.width || reference.height != screen.height) {
        found.sameSize = false;
        found.differing = screen.pixels.size();
        found.picture = screen;
        return found;
    }
    // Both pictures must hold width * height pixels: the loop runs to the screen's count and reads
    // the reference at the same index.
    found.picture = {screen.width, screen.height, std::vector<std::uint32_t>(screen.pixels.size())};
    for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
        // The mask drops the alpha byte.
        const bool same = (reference.pixels[i] & 0xFFFFFF) == (screen.pixels[i] & 0xFFFFFF);
        if (!same) ++found.differing;
        found.picture.pixels[i] = same ? faded(reference.pixels[i]) : red;
    }
    return found;
}

}  // namespace pelmora::emu::screen_render
