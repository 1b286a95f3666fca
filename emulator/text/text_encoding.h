// The character encodings .reg files come in: UTF-16LE, UTF-8 (hand-edited files, through
// text/utf.h) and the device's ANSI code page Windows-1252 (REGEDIT4).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::emu {

// Code units as they are: no surrogate check, so any stored name survives the trip.
std::u16string decodeUtf16le(std::string_view bytes);
std::string encodeUtf16le(std::u16string_view text);

// Every byte has a character (the five the code page leaves open map to the C1 controls of the
// same number, as the platform does), so decoding cannot fail.
char16_t windows1252ToUnicode(unsigned char byte);
// Nothing when the character has no byte in the code page.
std::optional<unsigned char> unicodeToWindows1252(char16_t c);

}  // namespace pelmora::emu
