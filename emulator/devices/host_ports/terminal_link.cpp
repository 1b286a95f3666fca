#include "terminal_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pseudo_terminal.h"

namespace pelmora::emu::devices {

namespace fs = std::filesystem;

fs::path terminalFolder(const fs::path& root) { return root / "dev"; }

FileDescriptor openTerminalFolder(const fs::path& root) {
    const fs::path folder = terminalFolder(root);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw TerminalError(folder.string() + ": " + std::strerror(errno));
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) return fd;
    const int cause = errno;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        throw TerminalError(folder.string() +
                            " is a symbolic link; the handheld makes its port links only in a "
                            "folder of its own there");
    if (cause == ENOTDIR)
        throw TerminalError(folder.string() + " is not a folder; the handheld needs it for its port links");
    throw TerminalError(folder.string() + ": " + std::strerror(cause));
}

TerminalLink::TerminalLink(const fs::path& root, std::string name, const fs::path& target)
    : folder_(openTerminalFolder(root)), name_(std::move(name)), path_(terminalFolder(root) / name_) {
    pointTo(target);
}

TerminalLink::~TerminalLink() { ::unlinkat(folder_.get(), name_.c_str(), 0); }

void TerminalLink::pointTo(const fs::path& target) {
    const std::string fresh = "." + name_ + ".new";
    ::unlinkat(folder_.get(), fresh.c_str(), 0);
    if (::symlinkat(target.c_str(), folder_.get(), fresh.c_str()) == 0 &&
        ::renameat(folder_.get(), fresh.c_str(), folder_.get(), name_.c_str()) == 0)
        return;
    const int cause = errno;
    ::unlinkat(folder_.get(), fresh.c_str(), 0);
    throw TerminalError(path_.string() + ": " + std::strerror(cause));
}

}  // namespace pelmora::emu::devices
