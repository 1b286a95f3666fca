#include "pseudo_terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace pelmora::emu::devices {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw TerminalError(what + ": " + std::strerror(errno));
}

// Opening and closing the slave once leaves the master reporting a hang-up until a host
// program opens it: that is how an open is told apart from a terminal nobody has used yet.
void makeRawAndClose(const std::filesystem::path& slave) {
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + slave.string());
    termios settings{};
    const bool set = ::tcflush(fd, TCIFLUSH) == 0 && ::tcgetattr(fd, &settings) == 0 &&
                     (::cfmakeraw(&settings), ::tcsetattr(fd, TCSANOW, &settings) == 0);
    const int error = errno;
    ::close(fd);
    errno = error;
    if (!set) fail("cannot set raw mode on " + slave.string());
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("no pseudo-terminal");
    try {
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("cannot unlock a pseudo-terminal");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) fail("no pseudo-terminal name");
        slavePath_ = name;
        if (::chmod(name, 0600) != 0) fail("cannot restrict " + slavePath_.string());
        makeRawAndClose(slavePath_);
        const int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
            fail("cannot make the master non-blocking");
    } catch (...) {
        ::close(master_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : master_(std::exchange(other.master_, -1)), slavePath_(std::move(other.slavePath_)) {}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept {
    if (this != &other) {
        if (master_ >= 0) ::close(master_);
        master_ = std::exchange(other.master_, -1);
        slavePath_ = std::move(other.slavePath_);
    }
    return *this;
}

void PseudoTerminal::reset() { makeRawAndClose(slavePath_); }

bool PseudoTerminal::slaveOpen() const {
    pollfd entry{master_, POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0) return false;
    return (entry.revents & POLLHUP) == 0;
}

}  // namespace pelmora::emu::devices
