/*
 * Runs the HTTP library's connections under limits of its own. process_and_close_socket wraps an
 * accepted socket in a DeadlineStream and hands it to process_request for one request after
 * another, until the limit is reached, the peer goes quiet, a request fails or the server stops.
 * The stream's header deadline is set before each request and lifted once its headers are in, so a
 * body is read under the ordinary read timeout.
 */
#include "connection_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <array>
#include <cerrno>
#include <optional>

namespace pelmora::emu::browser {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr std::chrono::milliseconds stopCheck{100};

std::string addressText(const sockaddr_storage& address) {
    // Zero-filled, so an address of another family gives an empty text.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// A connection's socket with a deadline for the headers of the request being read, and a
// buffer, since the library reads the request line and headers a byte at a time.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int sock, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    void headersBy(Clock::time_point deadline) { headerDeadline_ = deadline; }
    void headersDone() { headerDeadline_.reset(); }
    bool buffered() const { return begin_ < end_; }

    // Bytes already in the buffer no longer show on the socket, so poll alone would report nothing
    // to read.
    bool is_readable() const override { return buffered() || ready(POLLIN, readLimit()); }
    bool is_writable() const override { return ready(POLLOUT, writeTimeout_) && alive(); }

    ssize_t read(char* ptr, size_t size) override {
        // The socket is read only when the buffer is empty. If 300 bytes arrive and the library
        // asks for 1, the other 299 serve the next reads without a system call.
        if (!buffered()) {
            if (!ready(POLLIN, readLimit())) return -1;
            ssize_t got;
            do got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            while (got < 0 && errno == EINTR);
            // 0 is end of file and a negative value an error; both go to the caller and leave the
            // buffer empty.
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t taken = std::min(size, end_ - begin_);
        std::copy_n(buffer_.data() + begin_, taken, ptr);
        begin_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t sent;
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
        // default ends the process. The call may take fewer bytes than given, and the count says
        // how many.
        do sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // When the call fails, ip and port keep what the caller put in them.
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            ip = addressText(address);
            port = portOf(address);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            ip = addressText(address);
            port = portOf(address);
        }
    }
    socket_t socket() const override { return sock_; }

private:
    // While headers are due, a read waits no longer than their deadline.
    std::chrono::microseconds readLimit() const {
        if (!headerDeadline_) return readTimeout_;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*headerDeadline_ - Clock::now());
        // Past the deadline the time left is negative, which poll would take as waiting without
        // end; it becomes 0, a look without waiting.
        return std::max(std::chrono::microseconds(0), std::min(left, readTimeout_));
    }

    bool ready(short events, std::chrono::microseconds timeout) const {
        pollfd watched{sock_, events, 0};
        // Rounded up, so that a wait of 300 microseconds becomes 1 ms and not 0.
        const auto wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
        int result;
        do result = ::poll(&watched, 1, wait);
        while (result < 0 && errno == EINTR);
        // A hang-up or an error counts as ready, so that the next recv or send reports it instead
        // of the wait running out.
        return result > 0 && (watched.revents & (events | POLLHUP | POLLERR)) != 0;
    }

    // A peer that has closed its end reads as end of file at once.
    bool alive() const {
        if (buffered() || !ready(POLLIN, std::chrono::microseconds(0))) return true;
        char byte;
        // The byte is only peeked at and stays for the next read. End of file gives 0 and an error
        // -1, and both mean that the peer is gone.
        return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    int sock_;
    std::chrono::microseconds readTimeout_;
    std::chrono::microseconds writeTimeout_;
    std::optional<Clock::time_point> headerDeadline_;
    std::array<char, 4096> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

ConnectionServer::ConnectionServer(ConnectionLimits limits) : limits_(limits) {
    // The number is copied, so the lambda does not depend on this object.
    const std::size_t workers = limits_.workers;
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
}

void ConnectionServer::widenBacklog() {
    // The socket already listens after the bind; a second listen only changes how many connections
    // may queue.
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
    // Small writes, such as single events, go out at once instead of waiting to be joined with
    // later ones.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    DeadlineStream stream(sock, std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
                          std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
    // The first request's headers are due from the connection's opening; a later one's from
    // its first byte, which may come within the keep-alive time.
    stream.headersBy(Clock::now() + limits_.headerTimeout);
    for (std::size_t served = 0; served < limits_.requestsPerConnection && is_running(); ++served) {
        if (served > 0) {
            const auto until = Clock::now() + limits_.keepAlive;
            // The start of the next request may have come in with the last one and lie in the
            // buffer, where the poll below cannot see it.
            bool arrived = stream.buffered();
            while (!arrived && is_running() && Clock::now() < until) {
                pollfd watched{sock, POLLIN, 0};
                // Waiting in slices of 100 ms lets a stopping server leave an idle connection
                // soon, rather than after the whole keep-alive time.
                arrived = ::poll(&watched, 1, static_cast<int>(stopCheck.count())) > 0;
            }
            if (!arrived) break;
            stream.headersBy(Clock::now() + limits_.headerTimeout);
        }
        bool closed = false;
        // Tells the library to close after this request: with a limit of 100, that is the one
        // where served is 99.
        const bool last = served + 1 == limits_.requestsPerConnection;
        if (!process_request(stream, last, closed, [&stream](httplib::Request&) { stream.headersDone(); })) break;
        if (closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

}  // namespace pelmora::emu::browser
