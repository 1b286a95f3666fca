// Outside text as an error line shows it: control characters escaped, so that one line stays
// one line and shows what is really there, and cut short where it echoes what was read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::emu {

// "\t", "\r", "\x01", "\x7f" and so on; printable text, UTF-8 included, as it is.
std::string shownText(std::string_view text);

// The longest part of an input an error line echoes, in bytes of the input.
inline constexpr std::size_t longestExcerpt = 40;

// shownText of at most the first `longestExcerpt` bytes (never a UTF-8 character cut in two),
// with "..." when there was more.
std::string excerpt(std::string_view text);

}  // namespace pelmora::emu
