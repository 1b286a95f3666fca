// WCHAR text in a form gtest can print: ASCII as is, everything else as \uXXXX.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace pelmora::testing {

inline std::string readable(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
            out += escape;
        }
    }
    return out;
}

inline std::string readableBytes(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

}  // namespace pelmora::testing
