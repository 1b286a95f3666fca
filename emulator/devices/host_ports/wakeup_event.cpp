#include "wakeup_event.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "pseudo_terminal.h"

namespace pelmora::emu::devices {

WakeupEvent::WakeupEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw TerminalError(std::string("no event descriptor: ") + std::strerror(errno));
}

WakeupEvent::~WakeupEvent() { ::close(fd_); }

void WakeupEvent::signal() {
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses, and that is signalled already.
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

bool WakeupEvent::signalled() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

}  // namespace pelmora::emu::devices
