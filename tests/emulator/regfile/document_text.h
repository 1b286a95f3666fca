// Test helpers: a document as readable text, so that a mismatch shows which key or value
// differs; and file bytes made from UTF-16 text.
#pragma once

#include <string>

#include "emulator/regfile/reg_document.h"

namespace pelmora::testing {

// One line a key or value: path, name, type and every byte in hex.
std::string describe(const emu::regfile::RegDocument& document);

// UTF-16LE bytes with the byte order mark.
std::string unicodeFile(std::u16string_view text);

std::string utf8(std::u16string_view text);

}  // namespace pelmora::testing
