// A file a user gives a command (a .reg file, a world.json, a script), read whole into memory.
// Only a regular file within its size limit is read: a FIFO would wait for a writer forever and
// /dev/zero would fill the memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelmora::emu {

// Why the file cannot be read, without its name: "is not a regular file". The caller puts the
// name in front.
class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t mebibyte = std::size_t(1) << 20;

// The file's bytes. `kind` names what the file should be ("a .reg file") in the messages.
// Throws InputFileError: "cannot be read", "is a folder, not KIND", "is not a regular file",
// "is larger than N MiB, the most KIND may be".
std::string readInputFile(const std::filesystem::path& file, std::size_t limit, std::string_view kind);

}  // namespace pelmora::emu
