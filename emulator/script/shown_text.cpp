/*
 * Escapes control characters byte by byte; a backslash already in the text is not doubled.
 */
#include "shown_text.h"

#include <cstdio>

namespace pelmora::emu::script {

std::string shownText(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes would be negative and pass for control characters
        // below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') shown += "\\t";
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace pelmora::emu::script
