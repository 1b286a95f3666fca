/*
 * Parses step arguments strictly, with the numeric parsers sharing one digit reader and differing
 * in their upper bound and message. Bad text throws ScriptError with an excerpt of it, so the same
 * parsers serve as checks and as conversions when a step runs.
 */
#include "window_arguments.h"

#include "script_error.h"
#include "text/shown_text.h"

namespace pelmora::emu::script {

namespace {
// Accepts digits only, so signs and spaces are refused. Six characters at most keep std::stol from
// overflowing; "65536" parses but is refused against 65535, and "0000001" is refused for its
// length although its value is 1.
std::optional<long> wholeNumber(const std::string& text, long most) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long value = std::stol(text);
    if (value > most) return std::nullopt;
    return value;
}
}  // namespace

int controlId(const std::string& text) {
    const auto value = wholeNumber(text, 65535);
    if (!value) throw ScriptError("a control id is a number from 0 to 65535, not \"" + excerpt(text) + "\"");
    return static_cast<int>(*value);
}

int index(const std::string& text) {
    const auto value = wholeNumber(text, 99999);
    if (!value) throw ScriptError("an index is a number from 0, not \"" + excerpt(text) + "\"");
    return static_cast<int>(*value);
}

int pixel(const std::string& text) {
    const auto value = wholeNumber(text, 9999);
    if (!value) throw ScriptError("a screen position is a number of pixels from 0, not \"" + excerpt(text) + "\"");
    return static_cast<int>(*value);
}

bool either(const std::string& text, const char* first, const char* second) {
    if (text == first) return true;
    if (text == second) return false;
    throw ScriptError(std::string("expected ") + first + " or " + second + ", not \"" + excerpt(text) + "\"");
}

// Splits at the first x, so "320x240" gives 320 and 240, while "320x240x" leaves "240x" as the
// height and is refused.
std::pair<int, int> screenSize(const std::string& text) {
    const auto cross = text.find('x');
    if (cross != std::string::npos) {
        const auto width = wholeNumber(text.substr(0, cross), 9999);
        const auto height = wholeNumber(text.substr(cross + 1), 9999);
        if (width && height) return {static_cast<int>(*width), static_cast<int>(*height)};
    }
    throw ScriptError("a screen size is WIDTHxHEIGHT, not \"" + excerpt(text) + "\"");
}

// The number itself is dropped; a check speaks only by throwing.
void checkId(const Arguments& arguments) { controlId(arguments[0]); }
void checkIndex(const Arguments& arguments) { index(arguments[0]); }

}  // namespace pelmora::emu::script
