// The behaviour of a remote service, made from the service's fields in world.json:
//   "behaviour": "echo" | "nmea" | "lines" | "tcp"   (absent: the service says nothing)
//   nmea:  "fix": {"latitude", "longitude", "speedKnots", "courseDegrees", "altitudeMetres"}
//   lines: "lines": [text, ...] sent on connect; "answers": {request: text or [text, ...]}
//   tcp:   "tcpPort": 1 to 65535, on 127.0.0.1
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

// Names the field that is wrong, relative to the service ("tcpPort must be ...").
class BehaviourError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `second` is how long a second of the device's time lasts (NMEA rounds). Throws
// BehaviourError.
std::unique_ptr<ServiceBehaviour> makeBehaviour(const nlohmann::json& service,
                                                std::chrono::milliseconds second);

// The fields of a service, and of its "fix", that makeBehaviour reads.
inline constexpr std::string_view behaviourFields[] = {"behaviour", "fix", "lines", "answers",
                                                       "tcpPort"};
inline constexpr std::string_view fixFields[] = {"latitude", "longitude", "speedKnots",
                                                 "courseDegrees", "altitudeMetres"};

// Throws BehaviourError when makeBehaviour would.
void checkBehaviour(const nlohmann::json& service);

}  // namespace pelmora::emu::bluetooth::link
