// The image of an icon that suits a size: the smallest at least that wide, else the largest; of
// two as wide, the one of more colours.
#pragma once

#include "resources/icon.h"

namespace pelmora::emu::screen_render {

// Null for an icon without images.
const resources::IconImage* nearestIconImage(const resources::Icon& icon, int pixels);

}  // namespace pelmora::emu::screen_render
