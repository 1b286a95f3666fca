/*
 * Joins the handheld to a simulated service through a local socket pair, whose remote end is
 * served by a thread the constructor starts. The service's return or exception, drop() and the
 * destructor all lead to the same shutdown of both ends.
 */
#include "rfcomm_connection.h"

#include <cerrno>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace pelmora::emu::bluetooth::link {

RfcommConnection::RfcommConnection(BT_ADDR device, int channel,
                                   std::unique_ptr<ServiceBehaviour> behaviour,
                                   std::shared_ptr<LinkTap> tap)
    : device_(device), channel_(channel), behaviour_(std::move(behaviour)), tap_(std::move(tap)) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "no socket pair for the link");
    local_ = ends[0];
    remote_ = ends[1];
    service_ = std::thread([this] {
        LinkEnd end(remote_, tap_.get());
        try {
            behaviour_->serve(end);
        } catch (...) {
            // A behaviour that fails ends its link like a device that goes away.
        }
        drop();
    });
}

RfcommConnection::~RfcommConnection() {
    drop();
    // Joined before the descriptors close: the thread still uses remote_, and a closed number
    // could be given to another file.
    if (service_.joinable()) service_.join();
    ::close(local_);
    ::close(remote_);
}

// Shuts down without closing, so both numbers stay valid for threads still using them, and a
// repeated call changes nothing more.
void RfcommConnection::drop() {
    ::shutdown(local_, SHUT_RDWR);
    ::shutdown(remote_, SHUT_RDWR);
}

}  // namespace pelmora::emu::bluetooth::link
