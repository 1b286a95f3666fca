#include "png_image.h"

#include <png.h>
#include <stdexcept>
#include <zlib.h>

namespace pelmora::emu::screen_render {

namespace {

void bigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void chunk(std::string& out, const char (&type)[5], const std::string& data) {
    bigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    bigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<std::uint32_t>& pixels, bool quick) {
    if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                                    " needs as many pixels");
    // Each row: filter type 0, then R, G, B, A of every pixel.
    std::string raw;
    raw.reserve(std::size_t(height) * (1 + std::size_t(width) * 4));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            raw += static_cast<char>((pixel >> 16) & 0xFF);
            raw += static_cast<char>((pixel >> 8) & 0xFF);
            raw += static_cast<char>(pixel & 0xFF);
            raw += static_cast<char>(pixel >> 24);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), quick ? Z_BEST_SPEED : Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("the picture could not be compressed");
    packed.resize(packedSize);

    std::string header;
    bigEndian(header, static_cast<std::uint32_t>(width));
    bigEndian(header, static_cast<std::uint32_t>(height));
    header += '\x08';  // bits per channel
    header += '\x06';  // colour type: RGBA
    header += std::string(3, '\0');  // deflate, adaptive filters, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

Picture decodePng(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::invalid_argument(std::string("not a PNG picture: ") + image.message);
    image.format = PNG_FORMAT_ARGB;
    Picture picture{int(image.width), int(image.height), {}};
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        throw std::invalid_argument("a broken PNG picture: " + why);
    }
    picture.pixels.reserve(std::size_t(picture.width) * std::size_t(picture.height));
    for (std::size_t at = 0; at + 3 < bytes.size(); at += 4)
        picture.pixels.push_back(std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
                                 std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]));
    return picture;
}

}  // namespace pelmora::emu::screen_render
