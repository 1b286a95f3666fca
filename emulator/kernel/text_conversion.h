// UTF-16 text of the platform to and from the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::emu {

// A lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
// Malformed bytes become U+FFFD.
std::u16string fromUtf8(std::string_view text);

// Folds A-Z only, as names of files and modules compare.
char16_t foldAscii(char16_t c);
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace pelmora::emu
