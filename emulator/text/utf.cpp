/*
 * Converts between UTF-16 and UTF-8 one code point at a time, replacing malformed input instead of
 * failing. Encoding joins surrogate pairs and passes each code point to appendUtf8; decoding asks
 * leadOf for the shape of a sequence, gathers its continuation bytes and passes the result to
 * appendUtf16. The two append helpers check nothing themselves, so their callers must already have
 * filtered out lone surrogates and values above U+10FFFF. toUtf8 and fromUtf8 run the same loops
 * and drop the error report.
 */
#include "utf.h"

namespace pelmora::emu {

namespace {

constexpr char16_t replacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // The 20 bits left after the subtraction are split in halves: U+1F600 gives 0xF600, so
        // 0x3D goes into 0xD83D and 0x200 into 0xDE00.
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (code >> 10));
        out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of the sequence a lead byte opens and the range its second byte must lie in;
// 0 for a byte that opens none.
struct Lead {
    int length;
    unsigned char secondLow, secondHigh;
};

// The narrowed second-byte ranges reject overlong and out-of-range forms before any code point is
// built, so the decoder needs no check on the finished value. 0xC0 and 0xC1 could only open
// overlong forms and count as no lead at all.
Lead leadOf(unsigned char byte) {
    if (byte < 0x80) return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};  // no encoded surrogates
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 0, 0};
}

}  // namespace

std::string encodeUtf8(std::u16string_view text, bool& invalid) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHigh(c) || isLow(c)) {
            // The flag is only ever set here, not cleared, so the caller must start it at false.
            invalid = true;
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

Utf8Decoding decodeUtf8(std::string_view bytes) {
    Utf8Decoding decoded;
    std::u16string& out = decoded.text;
    // Enough for any input: a sequence of one to three bytes yields one unit, four bytes yield
    // two, and a replacement stands for at least one byte.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const Lead shape = leadOf(lead);
        if (shape.length == 1) {
            out += char16_t(lead);
            ++i;
            continue;
        }
        if (shape.length == 0) {
            if (!decoded.firstInvalid) decoded.firstInvalid = i;
            out += replacement;
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4.
        char32_t code = lead & (0x7F >> shape.length);
        size_t next = i + 1;
        bool complete = true;
        for (int k = 1; k < shape.length; ++k, ++next) {
            if (next >= bytes.size()) {
                complete = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(bytes[next]);
            const unsigned char low = k == 1 ? shape.secondLow : 0x80;
            const unsigned char high = k == 1 ? shape.secondHigh : 0xBF;
            if (byte < low || byte > high) {
                complete = false;
                break;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        if (complete) {
            appendUtf16(out, code);
        } else {
            if (!decoded.firstInvalid) decoded.firstInvalid = i;
            out += replacement;
        }
        // A byte that broke the sequence is not consumed but looked at again as a lead: E2 82 41
        // gives one U+FFFD and then 'A'.
        i = next;
    }
    return decoded;
}

std::string toUtf8(std::u16string_view text) {
    bool invalid = false;
    return encodeUtf8(text, invalid);
}

std::u16string fromUtf8(std::string_view text) { return decodeUtf8(text).text; }

}  // namespace pelmora::emu
