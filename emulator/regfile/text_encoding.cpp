/*
 * Converts between the bytes of .reg files and UTF-16 text, for UTF-16LE, UTF-8 and Windows-1252.
 * The functions keep no state. The UTF-16LE pair moves code units as they are, without checking
 * surrogates, whereas UTF-8 is checked strictly and Windows-1252 goes through one table in both
 * directions.
 */
#include "text_encoding.h"

#include "kernel/text_conversion.h"

#include <array>

namespace pelmora::emu::regfile {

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
    // An odd last byte is ignored. The casts to unsigned char keep bytes of 0x80 and above from
    // being sign-extended into the other half.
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

// Stops at the first malformed sequence, with badByte at its lead byte and text holding what came
// before: 61 C3 28 gives "a" and badByte 1.
Utf8Result decodeUtf8(std::string_view bytes) {
    Utf8Result result;
    result.text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            result.text += char16_t(lead);
            ++i;
            continue;
        }
        size_t length;
        char32_t code;
        char32_t smallest;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            result.badByte = i;
            return result;
        }
        // Checked before the loop below, which would otherwise read past the end on a sequence cut
        // short.
        if (i + length > bytes.size()) {
            result.badByte = i;
            return result;
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                result.badByte = i;
                return result;
            }
            // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, such as C0 AF for 0x2F, which is below the 0x80 that two bytes
        // start at, and also surrogates and codes beyond Unicode.
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            result.badByte = i;
            return result;
        }
        // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            result.text += char16_t(0xD800 + (code >> 10));
            result.text += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            result.text += char16_t(code);
        }
        i += length;
    }
    return result;
}

char16_t windows1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return highControls[byte - 0x80];
    return char16_t(byte);
}

// The inverse of windows1252ToUnicode: 0x20AC is found at index 0 and gives 0x80. U+0080 itself is
// not in the table and has no byte, while U+0081 is there and maps to 0x81.
std::optional<unsigned char> unicodeToWindows1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (size_t i = 0; i < highControls.size(); ++i)
        if (highControls[i] == c) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

}  // namespace pelmora::emu::regfile
