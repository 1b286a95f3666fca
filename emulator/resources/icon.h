// Icons: an icon group (RT_GROUP_ICON) names its images (RT_ICON) by number; each image is a
// device-independent bitmap of colours followed by a one-bit transparency mask.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "byte_reader.h"
#include "platform/base.h"

namespace pelmora::emu::resources {

struct IconGroupEntry {
    int width = 0;   // 0 in the group means 256
    int height = 0;
    int bitCount = 0;
    uint32_t bytes = 0;
    WORD imageId = 0;
};

struct IconImage {
    WORD imageId = 0;
    int width = 0;
    int height = 0;
    int bitCount = 0;
    // 0xAARRGGBB, rows from the top; masked-out pixels have alpha 0.
    std::vector<uint32_t> pixels;
};

struct Icon {
    std::vector<IconImage> images;  // in the group's order
};

// Throws MalformedResource for a truncated or malformed group.
std::vector<IconGroupEntry> parseIconGroup(ByteSpan data);

// Throws MalformedResource for a truncated or malformed image, or one of a kind not supported
// (compressed or PNG images).
IconImage decodeIconImage(ByteSpan data);

// The icon of a group whose images `image` gives by number (nothing when missing).
// Throws MalformedResource when the group or an image is bad or an image is missing.
Icon loadIcon(ByteSpan group, const std::function<std::optional<ByteSpan>(WORD)>& image);

}  // namespace pelmora::emu::resources
