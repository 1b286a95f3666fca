// Reading a .reg file: the whole text is checked before anything of it is used, so that a
// malformed file changes nothing.
//
// Accepted: "Windows Registry Editor Version 5.00" in UTF-16LE (with or without byte order
// mark) or UTF-8 (with or without byte order mark), and "REGEDIT4" in Windows-1252 (UTF-8 when
// it carries the UTF-8 byte order mark). Lines end in CR LF or LF. In a REGEDIT4 file hex(2) and
// hex(7) data are Windows-1252 text, one byte a character, and are stored as UTF-16LE; every
// other hex(N) is stored as the bytes given.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "reg_document.h"

namespace pelmora::emu::regfile {

class RegFileError : public std::runtime_error {
public:
    RegFileError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct ParsedRegFile {
    RegFormat format = RegFormat::unicode5;
    RegDocument document;
};

// Throws RegFileError naming the first line that is wrong.
ParsedRegFile parseRegFile(std::string_view bytes);

}  // namespace pelmora::emu::regfile
