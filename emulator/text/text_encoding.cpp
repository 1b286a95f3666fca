/*
 * Converts between bytes and UTF-16 units without iconv or any shared state. Windows-1252 needs a
 * table only for 0x80 to 0x9F, which both directions use.
 */
#include "text_encoding.h"

#include <array>

namespace pelmora::emu {

namespace {
// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> highControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

std::u16string decodeUtf16le(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // The bound needs a full pair, so three bytes give one unit and the last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(static_cast<unsigned char>(bytes[i]) |
                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::string encodeUtf16le(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

char16_t windows1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return highControls[byte - 0x80];
    return char16_t(byte);
}

std::optional<unsigned char> unicodeToWindows1252(char16_t c) {
    // U+0080 to U+009F are left out because those bytes mostly mean other characters. U+0081 is
    // found in the table at index 1 and gives 0x81, while U+0080 is not there and gives nothing.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (size_t i = 0; i < highControls.size(); ++i)
        if (highControls[i] == c) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

}  // namespace pelmora::emu
