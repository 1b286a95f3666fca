#include "port_bridge.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::emu::devices {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;
// How long bytes a program wrote just before it closed the terminal may take to leave.
constexpr int drainMilliseconds = 1000;

// Bytes on their way from one descriptor to the other.
class Passage {
public:
    bool empty() const { return begin_ == end_; }
    bool hasRoom() const { return end_ < data_.size(); }

    // False when the source has ended (end of file, or the hang-up error of a terminal).
    bool fill(int source) {
        const ssize_t got = ::read(source, data_.data() + end_, data_.size() - end_);
        if (got > 0) {
            end_ += std::size_t(got);
            return true;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }

    // False when the destination cannot take bytes any more.
    bool drain(int destination, bool socket) {
        const char* from = data_.data() + begin_;
        const std::size_t size = end_ - begin_;
        const ssize_t sent =
            socket ? ::send(destination, from, size, MSG_NOSIGNAL) : ::write(destination, from, size);
        if (sent < 0) return errno == EAGAIN || errno == EINTR;
        begin_ += std::size_t(sent);
        if (begin_ == end_) begin_ = end_ = 0;
        return true;
    }

private:
    std::array<char, bufferSize> data_;
    std::size_t begin_ = 0, end_ = 0;
};

// What a program wrote before closing still goes to the device, for a while.
void drainToLink(Passage& toLink, int link, int stop) {
    int waited = 0;
    while (!toLink.empty() && waited < drainMilliseconds) {
        pollfd entries[2] = {{link, POLLOUT, 0}, {stop, POLLIN, 0}};
        if (::poll(entries, 2, 50) < 0 && errno != EINTR) return;
        if (entries[1].revents || (entries[0].revents & (POLLHUP | POLLERR))) return;
        if ((entries[0].revents & POLLOUT) && !toLink.drain(link, true)) return;
        waited += 50;
    }
}

}  // namespace

BridgeEnding bridgePort(int master, int link, int stop) {
    Passage toLink, toTerminal;
    for (;;) {
        // A terminal that nobody holds keeps reporting its hang-up; it is left out of the wait
        // while there is no room for what it may still hold and nothing to write into it.
        const bool watchMaster = toLink.hasRoom() || !toTerminal.empty();
        pollfd entries[3] = {
            {watchMaster ? master : -1,
             short((toLink.hasRoom() ? POLLIN : 0) | (toTerminal.empty() ? 0 : POLLOUT)), 0},
            {link, short((toTerminal.hasRoom() ? POLLIN : 0) | (toLink.empty() ? 0 : POLLOUT)), 0},
            {stop, POLLIN, 0},
        };
        if (::poll(entries, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return BridgeEnding::linkDropped;
        }
        if (entries[2].revents) return BridgeEnding::stopped;

        const short fromTerminal = entries[0].revents, fromLink = entries[1].revents;
        if ((fromLink & POLLOUT) && !toLink.drain(link, true)) return BridgeEnding::linkDropped;
        if ((fromTerminal & POLLOUT) && !toTerminal.drain(master, false))
            return BridgeEnding::terminalClosed;
        // A link that has gone while the terminal is not read has nothing more to wait for.
        if ((fromLink & (POLLHUP | POLLERR)) && !toTerminal.hasRoom())
            return BridgeEnding::linkDropped;
        if ((fromLink & (POLLIN | POLLHUP | POLLERR)) && toTerminal.hasRoom() &&
            !toTerminal.fill(link)) {
            // What the device sent before it went is still handed over, as far as it fits.
            if (!toTerminal.empty()) toTerminal.drain(master, false);
            return BridgeEnding::linkDropped;
        }
        if ((fromTerminal & (POLLIN | POLLHUP | POLLERR)) && toLink.hasRoom() &&
            !toLink.fill(master)) {
            drainToLink(toLink, link, stop);
            return BridgeEnding::terminalClosed;
        }
    }
}

}  // namespace pelmora::emu::devices
