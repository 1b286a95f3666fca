/*
 * Turns a parsed registry document into text that tests can compare, and UTF-16 text into file
 * bytes or UTF-8. Keys and values keep the document's order, so a different order also shows as a
 * mismatch.
 */
#include "document_text.h"

#include <cstdio>

#include "emulator/text/utf.h"
#include "emulator/text/text_encoding.h"

namespace pelmora::testing {

using namespace emu::regfile;
using emu::encodeUtf16le;
using emu::toUtf8;

std::string describe(const RegDocument& document) {
    std::string text;
    for (const auto& key : document.keys) {
        text += (key.remove ? "[-" : "[") + toUtf8(key.path.text()) + "]\n";
        for (const auto& value : key.values) {
            text += "  \"" + toUtf8(value.name) + "\" ";
            if (value.remove) {
                text += "deleted\n";
                // A deleted value has no type or data to print.
                continue;
            }
            // Ample for the longest text, "type 4294967295:", which takes 17 bytes with its
            // terminator.
            char number[32];
            std::snprintf(number, sizeof number, "type %u:", unsigned(value.type));
            text += number;
            for (BYTE b : value.data) {
                std::snprintf(number, sizeof number, " %02x", unsigned(b));
                text += number;
            }
            text += "\n";
        }
    }
    return text;
}

std::string unicodeFile(std::u16string_view text) { return "\xFF\xFE" + encodeUtf16le(text); }

std::string utf8(std::u16string_view text) { return toUtf8(text); }

}  // namespace pelmora::testing
