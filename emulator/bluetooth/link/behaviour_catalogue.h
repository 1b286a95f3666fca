// The behaviour of a remote service, made from the service's fields in world.json:
//   "behaviour": "echo" | "nmea" | "lines" | "tcp"   (absent: the service says nothing)
//   nmea:  "fix": {"latitude", "longitude", "speedKnots", "courseDegrees", "altitudeMetres"},
//          or "track": "route.gpx", a GPX file beside world.json that the receiver plays
//   lines: "lines": [text, ...] sent on connect; "answers": {request: text or [text, ...]}
//   tcp:   "tcpPort": 1 to 65535, on 127.0.0.1
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <stdexcept>
#include <string_view>

#include "gps_track.h"
#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

// Names the field that is wrong, relative to the service ("tcpPort must be ...").
class BehaviourError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The GPX tracks a world has read, by the file name its services give.
using TrackCatalogue = std::map<std::string, std::shared_ptr<const GpsTrack>>;

// `second` is how long a second of the device's time lasts (NMEA rounds); `tracks` holds the
// tracks the services name. Throws BehaviourError.
std::unique_ptr<ServiceBehaviour> makeBehaviour(const nlohmann::json& service,
                                                std::chrono::milliseconds second,
                                                const TrackCatalogue& tracks = {});

// The fields of a service, and of its "fix", that makeBehaviour reads.
inline constexpr std::string_view behaviourFields[] = {"behaviour", "fix", "lines", "answers",
                                                       "tcpPort", "track"};
inline constexpr std::string_view fixFields[] = {"latitude", "longitude", "speedKnots",
                                                 "courseDegrees", "altitudeMetres"};

// Throws BehaviourError when makeBehaviour would, but for a track that is not read yet.
void checkBehaviour(const nlohmann::json& service);

// The track file a service names ("track"), or nothing when it names none.
std::optional<std::string> trackName(const nlohmann::json& service);

}  // namespace pelmora::emu::bluetooth::link
