#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "handheld/file_descriptor.h"

namespace pelmora::emu {

std::string readInputFile(const std::filesystem::path& file, std::size_t limit, std::string_view kind) {
    // Without blocking, so that opening a FIFO returns at once and fstat can refuse it.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw InputFileError("cannot be read");
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw InputFileError("cannot be read");
    if (S_ISDIR(status.st_mode)) throw InputFileError("is a folder, not " + std::string(kind));
    if (!S_ISREG(status.st_mode)) throw InputFileError("is not a regular file");
    const std::string tooLarge = "is larger than " + std::to_string(limit / mebibyte) +
                                 " MiB, the most " + std::string(kind) + " may be";
    if (std::size_t(status.st_size) > limit) throw InputFileError(tooLarge);
    // Read to one byte past the limit: the file may grow while it is read.
    std::string bytes(std::size_t(status.st_size), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > limit) throw InputFileError(tooLarge);
            bytes.resize(std::min(limit + 1, bytes.size() + 65536));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputFileError("cannot be read");
        if (got == 0) break;
        filled += std::size_t(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace pelmora::emu
