#include "open_watch.h"

#include <cerrno>
#include <poll.h>

namespace pelmora::emu::devices {

namespace {
constexpr int recheckMilliseconds = 10;

bool hasUnreadInput(int master) {
    pollfd entry{master, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}
}  // namespace

bool OpenWatch::wait(int stop) const {
    for (;;) {
        // Input without an open slave is what a program wrote before it closed again.
        if (terminal_.slaveOpen() || hasUnreadInput(terminal_.master())) return true;
        pollfd entry{stop, POLLIN, 0};
        if (::poll(&entry, 1, recheckMilliseconds) < 0 && errno != EINTR) return false;
        if (entry.revents) return false;
    }
}

}  // namespace pelmora::emu::devices
