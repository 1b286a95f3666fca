/*
 * Converts between pixel arrays and PNG files. encodePng builds the file itself: it lays out
 * filtered rows, packs them with one zlib call and wraps header and data in chunks with checksums.
 * decodePng leaves the parsing to libpng's simplified interface and reassembles the pixels from
 * its bytes. Both use 0xAARRGGBB, so a decoded picture can be encoded again as it is.
 */
#include "png_image.h"

#include <algorithm>
#include <png.h>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace pelmora::emu::screen_render {

namespace {

// PNG numbers have the highest byte first: 240 becomes 00 00 00 F0.
void bigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void chunk(std::string& out, const char (&type)[5], const std::string& data) {
    bigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so these two are joined first.
    // The type's fifth char is the string's terminator and is left out.
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    bigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<std::uint32_t>& pixels, bool quick) {
    // The row loops index by width and height, so a wrong count would read past the array.
    if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                                    " needs as many pixels");
    // Packed quickly, an opaque picture goes as RGB, each row as its difference from the one
    // above (filter "up"), in runs: a screen's rows mostly repeat, so that most bytes are zero.
    const bool rgb = quick && std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return pixel >> 24 == 0xFF; });
    // A picture with any transparency keeps four channels even when packed quickly.
    const std::size_t channels = rgb ? 3 : 4;
    const std::size_t rowBytes = std::size_t(width) * channels;
    // One byte for the filter type goes before each row.
    std::string raw(std::size_t(height) * (1 + rowBytes), '\0');
    // PNG takes the row above the first one as all zeros.
    std::vector<unsigned char> row(rowBytes), above(rowBytes, 0);
    for (int y = 0; y < height; ++y) {
        unsigned char* bytes = row.data();
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            *bytes++ = static_cast<unsigned char>((pixel >> 16) & 0xFF);
            *bytes++ = static_cast<unsigned char>((pixel >> 8) & 0xFF);
            *bytes++ = static_cast<unsigned char>(pixel & 0xFF);
            if (!rgb) *bytes++ = static_cast<unsigned char>(pixel >> 24);
        }
        char* out = raw.data() + std::size_t(y) * (1 + rowBytes);
        *out++ = quick ? '\x02' : '\0';  // filter type: up, or none
        // The difference wraps within a byte: 10 under 250 is stored as 16, and a reader gets 250
        // + 16 = 266, which is 10 again.
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<char>(quick ? static_cast<unsigned char>(row[i] - above[i]) : row[i]);
        // `above` must hold the unfiltered row. The buffer swapped into `row` is overwritten in
        // full by the next pass.
        if (quick) std::swap(row, above);
    }
    // Room for the worst case, so that a single deflate call with Z_FINISH can take all the rows;
    // any result but Z_STREAM_END counts as failure.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    z_stream stream{};
    if (deflateInit2(&stream, quick ? Z_BEST_SPEED : Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8,
                     quick ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("the picture could not be compressed");
    stream.next_in = reinterpret_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int packedAll = deflate(&stream, Z_FINISH);
    packedSize = stream.total_out;
    deflateEnd(&stream);
    if (packedAll != Z_STREAM_END) throw std::runtime_error("the picture could not be compressed");
    // Cuts the buffer from the bound down to the bytes deflate wrote.
    packed.resize(packedSize);

    std::string header;
    bigEndian(header, static_cast<std::uint32_t>(width));
    bigEndian(header, static_cast<std::uint32_t>(height));
    header += '\x08';  // bits per channel
    // Must agree with `channels`, or a reader would split the rows at the wrong places.
    header += rgb ? '\x02' : '\x06';  // colour type: RGB or RGBA
    header += std::string(3, '\0');  // deflate, adaptive filters, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    // PNG wants the header chunk first and the end chunk last.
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
    // This format gives the bytes in the order A, R, G, B in memory, whatever the machine's byte
    // order; the loop below puts them together by shifts.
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
