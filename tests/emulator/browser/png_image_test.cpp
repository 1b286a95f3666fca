// The PNG pictures of icons: a file any reader takes (signature, header, checksums, the rows
// inflated back), and the image of an icon that suits the size drawn.
#include <gtest/gtest.h>

#include <zlib.h>

#include "emulator/browser/icon_picture.h"
#include "emulator/screen_render/png_image.h"

using pelmora::emu::screen_render::encodePng;
using pelmora::emu::browser::iconPng;

namespace {

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

struct Chunk {
    std::string type;
    std::string data;
};

// The chunks of a PNG file, each checked against its CRC.
std::vector<Chunk> chunks(const std::string& png) {
    std::vector<Chunk> found;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png, at);
        const std::string typed = png.substr(at + 4, 4 + length);
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
        EXPECT_EQ(bigEndian(png, at + 8 + length), crc) << "CRC of " << typed.substr(0, 4);
        found.push_back({typed.substr(0, 4), typed.substr(4)});
        at += 12 + length;
    }
    return found;
}

}  // namespace

TEST(PngImage, WritesRgbaRowsThatInflateBack) {
    // 2 x 2: opaque red, half-transparent green; transparent, opaque white.
    const std::string png = encodePng(2, 2, {0xFFFF0000u, 0x8000FF00u, 0x00000000u, 0xFFFFFFFFu});
    const auto found = chunks(png);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].type, "IHDR");
    EXPECT_EQ(found[0].data, std::string("\0\0\0\x02\0\0\0\x02\x08\x06\0\0\0", 13));
    EXPECT_EQ(found[1].type, "IDAT");
    EXPECT_EQ(found[2].type, "IEND");
    std::string rows(2 * (1 + 2 * 4), '?');
    uLongf size = uLongf(rows.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                         reinterpret_cast<const Bytef*>(found[1].data.data()), uLong(found[1].data.size())),
              Z_OK);
    EXPECT_EQ(rows, std::string("\0\xFF\0\0\xFF\0\xFF\0\x80"
                                "\0\0\0\0\0\xFF\xFF\xFF\xFF",
                                18));
}

// Packed quickly: an opaque picture goes as RGB with each row taken from the one above; one
// with any transparency keeps its alpha. Either reads back pixel for pixel.
TEST(PngImage, APicturePackedQuicklyReadsBackTheSame) {
    const int width = 5, height = 4;
    std::vector<std::uint32_t> opaque;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)  // rows that repeat, differ by a pixel, and wrap below zero
            opaque.push_back(0xFF000000u | (y == 2 && x == 3 ? 0x00FF0000u : std::uint32_t(0x10203 * (x + 7 * (y % 2)))));
    auto seeThrough = opaque;
    seeThrough[7] = 0x80FFFFFFu;
    const struct {
        const std::vector<std::uint32_t>& pixels;
        char colourType;
    } cases[] = {{opaque, '\x02'}, {seeThrough, '\x06'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.colourType));
        const std::string png = encodePng(width, height, c.pixels, true);
        EXPECT_EQ(chunks(png)[0].data[9], c.colourType);
        const auto back = pelmora::emu::screen_render::decodePng(png);
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(back.height, height);
        EXPECT_EQ(back.pixels, c.pixels);
    }
}

TEST(PngImage, RefusesAPictureWhosePixelsDoNotMatchItsSize) {
    EXPECT_THROW(encodePng(2, 2, {0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(encodePng(0, 0, {}), std::invalid_argument);
}

TEST(IconPicture, TakesTheSmallestImageAtLeastAsLargeAsDrawnElseTheLargest) {
    pelmora::emu::resources::Icon icon;
    for (int side : {48, 16, 32, 64}) {
        pelmora::emu::resources::IconImage image;
        image.width = image.height = side;
        image.bitCount = 32;
        image.pixels.assign(std::size_t(side) * std::size_t(side), 0xFF000000u | unsigned(side));
        icon.images.push_back(image);
    }
    const auto widthOf = [](const std::string& png) { return bigEndian(chunks(png)[0].data, 0); };
    EXPECT_EQ(widthOf(iconPng(icon, 32)), 32u);
    EXPECT_EQ(widthOf(iconPng(icon, 40)), 48u);
    EXPECT_EQ(widthOf(iconPng(icon, 12)), 16u);
    EXPECT_EQ(widthOf(iconPng(icon, 128)), 64u);
    EXPECT_THROW(iconPng(pelmora::emu::resources::Icon{}, 32), std::invalid_argument);
}
