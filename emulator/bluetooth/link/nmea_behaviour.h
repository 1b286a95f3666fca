// "nmea": a GPS receiver with a fix. On connect and then once a second it sends GGA, RMC and
// GSA; the fix moves along its course at its speed. What the handheld sends is ignored.
#pragma once

#include <chrono>

#include "nmea_sentences.h"
#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

class NmeaBehaviour : public ServiceBehaviour {
public:
    // `start` without a time starts at the moment of the connection; `interval` is the real
    // time between two rounds, each of which moves the fix on by one second.
    NmeaBehaviour(GpsFix start, std::chrono::milliseconds interval)
        : start_(start), interval_(interval) {}
    void serve(LinkEnd& end) override;

private:
    GpsFix start_;
    std::chrono::milliseconds interval_;
};

}  // namespace pelmora::emu::bluetooth::link
