// "nmea" with a "track": a GPS receiver that plays a GPX route. Each point is sent (GGA, RMC,
// GSA) at its own time after the connection, scaled as every device second is, with speed and
// course from the step to the next point and the fix the file gives; at the end the track starts
// again, its times going on, so that a reader never sees time run backwards.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "gps_track.h"
#include "nmea_sentences.h"
#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

// The fix the receiver reports at point `index` of round `round` (0 for the first pass), its
// times counted from `start` (the first point's own time, or the connection's for an untimed
// track).
GpsFix trackFix(const GpsTrack& track, std::size_t index, unsigned round,
                std::chrono::system_clock::time_point start);

class TrackBehaviour : public ServiceBehaviour {
public:
    TrackBehaviour(std::shared_ptr<const GpsTrack> track, std::chrono::milliseconds second)
        : track_(std::move(track)), second_(second) {}
    void serve(LinkEnd& end) override;
    std::optional<GpsFix> position() const override;

private:
    mutable std::mutex mutex_;
    std::optional<GpsFix> sent_;
    std::shared_ptr<const GpsTrack> track_;
    std::chrono::milliseconds second_;
};

}  // namespace pelmora::emu::bluetooth::link
