// One script line into tokens: split on spaces and tabs, a token with spaces in double quotes
// (a quote inside one is written \"), and a `#` that begins a token starts a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmora::emu::script {

// Throws ScriptError for a quote that is not closed.
std::vector<std::string> tokenize(std::string_view line);

}  // namespace pelmora::emu::script
