/*
 * Picks an image in one pass, keeping the better of two at a time; the pointer returned leads into
 * the icon's own list.
 */
#include "icon_image.h"

namespace pelmora::emu::screen_render {

const resources::IconImage* nearestIconImage(const resources::Icon& icon, int pixels) {
    const resources::IconImage* best = nullptr;
    const auto better = [pixels](const resources::IconImage& candidate, const resources::IconImage& chosen) {
        const bool candidateFits = candidate.width >= pixels, chosenFits = chosen.width >= pixels;
        // For 32 pixels, widths 16, 48 and 64 give 48, while 16 and 24 give 24.
        if (candidateFits != chosenFits) return candidateFits;
        if (candidate.width != chosen.width)
            return candidateFits ? candidate.width < chosen.width : candidate.width > chosen.width;
        return candidate.bitCount > chosen.bitCount;
    };
    for (const auto& image : icon.images)
        if (!best || better(image, *best)) best = &image;
    return best;
}

}  // namespace pelmora::emu::screen_render
