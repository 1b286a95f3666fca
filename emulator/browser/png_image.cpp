/*
 * Builds a whole PNG in memory from a vector of pixels. encodePng checks the sizes, lays the
 * pixels out as rows of bytes, packs these as one zlib stream, then appends signature, header,
 * data and end mark in the order a PNG reader expects. Every part after the signature goes through
 * chunk, which frames it with a length and a checksum. Nothing is kept between calls.
 */
#include "png_image.h"

#include <stdexcept>
#include <zlib.h>

namespace pelmora::emu::browser {

namespace {

// Shifting from the top byte down makes the order independent of the host: 258 is appended as 00
// 00 01 02.
void bigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void chunk(std::string& out, const char (&type)[5], const std::string& data) {
    bigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so the two are joined before crc32
    // runs. The 4 leaves out the literal's terminating zero.
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    bigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<std::uint32_t>& pixels) {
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
            // Alpha moves from the top of the pixel to the end: 0x80FF0000 becomes FF 00 00 80.
            raw += static_cast<char>(pixel >> 24);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("the picture could not be compressed");
    // compress2 has set packedSize to the bytes really written; without the cut, the unused rest
    // of the compressBound estimate would end up in IDAT.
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

}  // namespace pelmora::emu::browser
