// GPX tracks: whatever the bytes, reading them either refuses them with TrackError or gives a
// track with points whose positions are in range and whose times never run backwards.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emulator/bluetooth/link/gps_track.h"

using pelmora::emu::bluetooth::link::GpsTrack;
using pelmora::emu::bluetooth::link::parseGpx;
using pelmora::emu::bluetooth::link::TrackError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GpsTrack track;
    try {
        track = parseGpx("fuzz.gpx", std::string(reinterpret_cast<const char*>(data), size));
    } catch (const TrackError&) {
        return 0;
    }
    if (track.points.empty()) std::abort();
    for (std::size_t i = 0; i < track.points.size(); ++i) {
        const auto& point = track.points[i];
        if (!(point.latitude >= -90 && point.latitude <= 90 && point.longitude >= -180 && point.longitude <= 180))
            std::abort();
        if (i > 0 && track.offsetSeconds(i) < track.offsetSeconds(i - 1)) std::abort();
    }
    if (!(track.loopSeconds() >= 1)) std::abort();
    return 0;
}
