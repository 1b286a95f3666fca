/*
 * Wraps poll, recv and send on the link's socket so that a service sees bytes, a time-out or the
 * end of the link.
 */
#include "link_end.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace pelmora::emu::bluetooth::link {

std::optional<std::string> LinkEnd::receive(std::chrono::milliseconds timeout) {
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, int(timeout.count()));
    // A signal looks like a time-out, so an empty result can come before `timeout` has passed.
    if (ready < 0) return errno == EINTR ? std::optional<std::string>(std::string()) : std::nullopt;
    if (ready == 0) return std::string();
    char buffer[16384];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
        if (tap_) tap_->toDevice(std::string_view(buffer, std::size_t(got)));
        return std::string(buffer, std::size_t(got));
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return std::string();
    // recv gives 0 when the other side has closed.
    return std::nullopt;
}

bool LinkEnd::send(std::string_view bytes) {
    // The tap hears the bytes once, before they are sent, even if the link then fails.
    if (tap_) tap_->fromDevice(bytes);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed link into an error instead of SIGPIPE.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(std::size_t(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd entry{fd_, POLLOUT, 0};
        if (::poll(&entry, 1, -1) < 0 && errno != EINTR) return false;
        if (entry.revents & (POLLHUP | POLLERR)) return false;
    }
    return true;
}

bool LinkEnd::waitForEnd(std::chrono::milliseconds timeout) {
    // POLLIN is left out, so unread bytes do not end the wait.
    pollfd entry{fd_, POLLRDHUP, 0};
    const int ready = ::poll(&entry, 1, int(timeout.count()));
    return ready > 0 && (entry.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

}  // namespace pelmora::emu::bluetooth::link
