/*
 * Turns an icon group and its images into pixels of the form 0xAARRGGBB, top row first. loadIcon
 * parses the group's directory, gets the bytes of each image by id from the caller's function and
 * decodes them. Size and depth of a decoded image come from its own bitmap header, not from the
 * directory. A single missing or malformed image throws and so fails the whole icon.
 */
#include "icon.h"

#include <optional>

namespace pelmora::emu::resources {

namespace {
constexpr uint32_t bitmapInfoHeaderSize = 40;
constexpr int maximumSide = 256;
}  // namespace

std::vector<IconGroupEntry> parseIconGroup(ByteSpan data) {
    ByteReader reader(data);
    if (reader.u16() != 0 || reader.u16() != 1) throw MalformedResource("not an icon group");
    const WORD count = reader.u16();
    if (count == 0) throw MalformedResource("icon group without images");
    std::vector<IconGroupEntry> entries;
    for (WORD i = 0; i < count; ++i) {
        IconGroupEntry entry;
        entry.width = reader.u8();
        entry.height = reader.u8();
        reader.skip(2);  // colour count, reserved
        reader.skip(2);  // planes
        entry.bitCount = reader.u16();
        entry.bytes = reader.u32();
        entry.imageId = reader.u16();
        // A byte cannot hold 256, so the directory stores that side as 0.
        if (entry.width == 0) entry.width = 256;
        if (entry.height == 0) entry.height = 256;
        entries.push_back(entry);
    }
    return entries;
}

IconImage decodeIconImage(ByteSpan data) {
    ByteReader reader(data);
    const uint32_t headerSize = reader.u32();
    // Images stored as PNG are refused here, since their first four bytes do not read as 40.
    if (headerSize != bitmapInfoHeaderSize) throw MalformedResource("icon image is not a bitmap");
    const int32_t width = reader.i32();
    const int32_t doubleHeight = reader.i32();
    const WORD planes = reader.u16();
    const WORD bitCount = reader.u16();
    const uint32_t compression = reader.u32();
    reader.skip(12);  // image size, resolution
    uint32_t coloursUsed = reader.u32();
    reader.skip(4);  // important colours
    if (planes != 1 || compression != 0) throw MalformedResource("icon image kind not supported");
    // The stored height counts the colour rows and the mask rows together, so a 32 pixel high icon
    // has 64 here. Limiting both sides now keeps the size calculations below small.
    if (width <= 0 || width > maximumSide || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
        doubleHeight / 2 > maximumSide)
        throw MalformedResource("icon image size out of range");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        throw MalformedResource("icon image depth not supported");
    const int height = doubleHeight / 2;

    std::vector<uint32_t> palette;
    if (bitCount <= 8) {
        const uint32_t maximumColours = 1u << bitCount;
        // 0 stands for a full palette: 16 colours at 4 bits.
        if (coloursUsed == 0) coloursUsed = maximumColours;
        if (coloursUsed > maximumColours) throw MalformedResource("icon palette too large");
        for (uint32_t i = 0; i < coloursUsed; ++i) {
            const uint32_t blue = reader.u8(), green = reader.u8(), red = reader.u8();
            reader.skip(1);
            palette.push_back((red << 16) | (green << 8) | blue);
        }
    }

    // Rows are padded to 4 bytes. At width 17 and 4 bits, 68 bits take 3 units of 32, so 12 bytes;
    // the mask's 17 bits take 4 bytes.
    const size_t colourRow = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    const size_t maskRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    ByteSpan colours = reader.bytes(colourRow * height);
    ByteSpan mask = reader.bytes(maskRow * height);

    IconImage image;
    image.width = width;
    image.height = height;
    image.bitCount = bitCount;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // Stored bottom-up.
        const uint8_t* source = colours.data() + colourRow * (height - 1 - row);
        const uint8_t* maskBits = mask.data() + maskRow * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            if (bitCount == 32) {
                const uint8_t* p = source + 4 * x;
                pixel = (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            } else if (bitCount == 24) {
                const uint8_t* p = source + 3 * x;
                pixel = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            } else {
                const size_t bit = static_cast<size_t>(x) * bitCount;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shifted by 8 - 4 - 4 = 0, the low half.
                const unsigned index =
                    (source[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                // The palette may hold fewer colours than the depth allows, so an index can lie
                // past its end.
                if (index >= palette.size()) throw MalformedResource("icon pixel outside its palette");
                pixel = 0xFF000000u | palette[index];
            }
            const bool transparent = (maskBits[x / 8] >> (7 - x % 8)) & 1;
            // 32-bit pixels keep their own alpha and ignore the mask; at other depths a set mask
            // bit clears the alpha and leaves the colour.
            if (transparent && bitCount != 32) pixel &= 0x00FFFFFFu;
            image.pixels[static_cast<size_t>(row) * width + x] = pixel;
        }
    }
    return image;
}

Icon loadIcon(ByteSpan group, const std::function<std::optional<ByteSpan>(WORD)>& image) {
    Icon icon;
    for (const auto& entry : parseIconGroup(group)) {
        const std::optional<ByteSpan> bytes = image(entry.imageId);
        if (!bytes) throw MalformedResource("icon group names a missing image");
        IconImage decoded = decodeIconImage(*bytes);
        // The decoder sees only the image's bytes, so the id has to be filled in from the
        // directory.
        decoded.imageId = entry.imageId;
        icon.images.push_back(std::move(decoded));
    }
    return icon;
}

}  // namespace pelmora::emu::resources
