// One simulated RFCOMM connection to a remote service: a stream of bytes each way between the
// handheld's end and the service's behaviour, which runs on a thread of its own. Dropping the
// connection (the device went out of range, the radio went off) ends both ends at once.
#pragma once

#include <memory>
#include <thread>

#include "platform/base.h"
#include "link_tap.h"
#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

class RfcommConnection {
public:
    // Throws std::system_error when the host gives no socket pair. `tap`, when given, sees
    // what passes and is let go with the connection.
    RfcommConnection(BT_ADDR device, int channel, std::unique_ptr<ServiceBehaviour> behaviour,
                     std::shared_ptr<LinkTap> tap = nullptr);
    ~RfcommConnection();
    RfcommConnection(const RfcommConnection&) = delete;
    RfcommConnection& operator=(const RfcommConnection&) = delete;

    BT_ADDR device() const { return device_; }
    int channel() const { return channel_; }
    // The handheld's end, non-blocking: it reads end of file once the link is dropped.
    int localEnd() const { return local_; }
    const ServiceBehaviour& behaviour() const { return *behaviour_; }

    void drop();

private:
    BT_ADDR device_;
    int channel_;
    int local_ = -1, remote_ = -1;
    std::unique_ptr<ServiceBehaviour> behaviour_;
    std::shared_ptr<LinkTap> tap_;
    std::thread service_;
};

}  // namespace pelmora::emu::bluetooth::link
