// Writing a .reg file in the form such files take on the handheld: the header, a blank line, then
// each key line followed by its value lines and a blank line; CR LF line ends; hex data wrapped
// with a trailing backslash so that no line is longer than 80 characters.
//
// REG_SZ is written as "text" when that gives back the same bytes (one terminator at the end,
// none inside, no line break, and in REGEDIT4 only characters of Windows-1252); otherwise as
// hex(1). REG_DWORD of 4 bytes as dword:, REG_BINARY as hex:, everything else as hex(N).
// REGEDIT4 writes hex(2) and hex(7) as Windows-1252 text; a key, a name or such a value that
// does not fit in the code page is refused rather than changed.
#pragma once

#include <stdexcept>
#include <string>

#include "reg_document.h"

namespace pelmora::emu::regfile {

class RegExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes; throws RegExportError when the format cannot carry something exactly.
std::string writeRegFile(const RegDocument& document, RegFormat format);

}  // namespace pelmora::emu::regfile
