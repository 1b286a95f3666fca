// The HTTP connections of the browser view. Each accepted connection gets TCP_NODELAY, so that a
// small answer on a kept-alive connection leaves at once instead of waiting for the peer's
// delayed acknowledgement; it must send each request's headers whole within a time-out, so that
// an idle or trickling connection (a browser's speculative one, say) gives its worker back; and
// the workers are a fixed set large enough for the event streams a client may hold beside the
// requests of its pages.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace pelmora::emu::browser {

struct ConnectionLimits {
    // From a connection's first byte (or its opening) to the end of a request's headers.
    std::chrono::milliseconds headerTimeout{5000};
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds keepAlive{1000};
    // Connections served at once; more wait for a worker.
    std::size_t workers = 128;
    // Requests one connection may make before it is closed.
    std::size_t requestsPerConnection = 100;
};

class ConnectionServer : public httplib::Server {
public:
    explicit ConnectionServer(ConnectionLimits limits);

    // Once bound: lets as many connections wait to be accepted as the system allows, since the
    // library's small backlog drops the connections of many pages opening at once (their
    // browsers try again only after a second or three).
    void widenBacklog();

private:
    // Replaces the library's loop over a connection's requests.
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
};

}  // namespace pelmora::emu::browser
