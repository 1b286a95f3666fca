/*
 * Makes outside text fit for a one-line message by escaping control bytes; excerpt shortens the
 * raw input first, so escapes do not count towards the limit.
 */
#include "shown_text.h"

#include <cstdio>

namespace pelmora::emu {

std::string shownText(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') shown += "\\t";
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (byte < 0x20 || byte == 0x7f) {
            // Room for backslash, x, two hex digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string excerpt(std::string_view text) {
    if (text.size() <= longestExcerpt) return shownText(text);
    // If a two-byte character fills bytes 39 and 40, the cut moves from 40 to 39 and drops it
    // whole.
    std::size_t end = longestExcerpt;
    // Back to the start of the character the cut falls in (continuation bytes are 10xxxxxx).
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return shownText(text.substr(0, end)) + "...";
}

}  // namespace pelmora::emu
