/*
 * Relays bytes between a link and a program on a loopback TCP port. accept() must succeed first,
 * as it opens the socket that serve() then polls together with the link's end. serve() hands each
 * readable side to pass(), and returns, ending the link, as soon as one side has ended. The
 * destructor closes the socket.
 */
#include "tcp_behaviour.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::emu::bluetooth::link {

namespace {

// Moves what `from` has to `to`, waiting for room; false when either side has ended.
bool pass(int from, int to) {
    char buffer[16384];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got == 0) return false;
    // Nothing to read yet, or an interrupting signal, is no end: serve() polls again.
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    // A send may take only part: of 16384 bytes, 10000 may go first, and the next turn offers the
    // remaining 6384 from offset 10000.
    for (ssize_t at = 0; at < got;) {
        const ssize_t sent = ::send(to, buffer + at, std::size_t(got - at), MSG_NOSIGNAL);
        if (sent > 0) {
            at += sent;
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Waits for room in `to` without a time limit. `from` is watched too, so that a program
        // that has stopped reading does not hold this thread once the link is dropped.
        pollfd entries[2] = {{to, POLLOUT, 0}, {from, POLLRDHUP, 0}};
        if (::poll(entries, 2, -1) < 0 && errno != EINTR) return false;
        if ((entries[0].revents & (POLLHUP | POLLERR)) ||
            (entries[1].revents & (POLLHUP | POLLERR)))
            return false;
    }
    return true;
}

}  // namespace

TcpBehaviour::~TcpBehaviour() {
    if (socket_ >= 0) ::close(socket_);
}

std::optional<std::string> TcpBehaviour::accept() {
    const std::string where = "127.0.0.1:" + std::to_string(port_);
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return "no TCP socket for " + where + ": " + std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket still blocks here, so the outcome is known on return; it becomes non-blocking
    // only after success.
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, since close may overwrite errno. Resetting socket_ below keeps the
        // destructor from closing the number again.
        const int error = errno;
        ::close(socket_);
        socket_ = -1;
        return "nothing answers on " + where + " (" + std::strerror(error) + ")";
    }
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    return std::nullopt;
}

void TcpBehaviour::serve(LinkEnd& end) {
    for (;;) {
        pollfd entries[2] = {{end.fd(), POLLIN, 0}, {socket_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A hang-up or error also sets revents, and goes through pass(), where recv reports it.
        if (entries[0].revents && !pass(end.fd(), socket_)) return;
        if (entries[1].revents && !pass(socket_, end.fd())) return;
    }
}

}  // namespace pelmora::emu::bluetooth::link
