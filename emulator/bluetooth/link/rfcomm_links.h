// The RFCOMM links of the handheld: connects to remote services and keeps every link that
// stands, dropping each as soon as its device cannot be reached any more (out of range, radio
// off, stack stopped) and all of them at shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "handheld/handheld.h"
#include "rfcomm_connection.h"

namespace pelmora::emu::bluetooth::link {

struct ConnectResult {
    std::shared_ptr<RfcommConnection> connection;  // null when refused
    std::string refusal;                           // why, when refused
};

// One standing link as tests and scripts see it.
struct LinkInfo {
    BT_ADDR device = 0;
    int channel = 0;
    std::optional<GpsFix> position;  // a receiver that plays a track: where it is now
};

class RfcommLinks : public Component {
public:
    explicit RfcommLinks(Handheld& handheld);
    ~RfcommLinks() override;

    void powerOn() override;
    void powerOff() override;

    // Connects to the device's service on `channel`, or with channel 0 to its serial port
    // service. The link stands until the result is released or the device goes away.
    ConnectResult connect(BT_ADDR device, int channel);

    std::vector<LinkInfo> links() const;

private:
    void watchLinks(std::stop_token stop);
    std::vector<std::shared_ptr<RfcommConnection>> standing() const;

    Handheld& handheld_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool running_ = false;
    std::vector<std::weak_ptr<RfcommConnection>> links_;
    std::jthread watcher_;
};

}  // namespace pelmora::emu::bluetooth::link
