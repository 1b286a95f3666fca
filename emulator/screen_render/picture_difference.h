// How a picture of the screen differs from a reference picture: how many pixels differ in
// colour (alpha is not looked at), and a picture of the difference for a person to see: the
// reference faded, each differing pixel red.
#pragma once

#include <cstddef>

#include "png_image.h"

namespace pelmora::emu::screen_render {

struct PictureDifference {
    bool sameSize = true;
    std::size_t differing = 0;  // pixels; all of the screen's when the sizes differ
    Picture picture;            // of the difference; the screen itself when the sizes differ
};

PictureDifference difference(const Picture& reference, const Picture& screen);

}  // namespace pelmora::emu::screen_render
