// Text of a script as an error line shows it: control characters escaped, so that one line
// stays one line and shows what is really there.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::emu::script {

// "\t", "\r", "\x01", "\x7f" and so on; printable text, UTF-8 included, as it is.
std::string shownText(std::string_view text);

}  // namespace pelmora::emu::script
