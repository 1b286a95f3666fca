// Putting a .reg file into the registry through the public registry functions.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "reg_document.h"
#include "text/input_file.h"

namespace pelmora::emu::regfile {

class RegImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Applies the blocks in file order: [-KEY] deletes the key with everything below it (a key that
// is not there is no error), [KEY] creates the key and its missing parents, "name"=- deletes a
// value. All of it is one transaction: when the registry refuses a change, RegImportError names
// the line and nothing of the document is applied.
void applyToRegistry(const RegDocument& document);

// The largest .reg file read: a whole device's registry is a few MiB in UTF-16.
inline constexpr std::size_t largestRegFile = 32 * mebibyte;

// Every failure below is one RegImportError line that names the file and, where there is one,
// the line: "FILE: line N: what is wrong".
// Reads and checks the whole file, changing nothing.
RegDocument readRegFile(const std::filesystem::path& file);
// Applies a document read from `file`.
void importRegDocument(const RegDocument& document, const std::filesystem::path& file);
// The two in one.
void importRegFile(const std::filesystem::path& file);

}  // namespace pelmora::emu::regfile
