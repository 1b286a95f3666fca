// The radio as the page shows it beside the screen: the trace as it grows (the last packets,
// one line each) and where each GPS receiver that plays a track is now.
#pragma once

#include <nlohmann/json.hpp>

namespace pelmora::emu::browser {

// {"file": the trace's file or null, "packets": [lines, oldest first]}
nlohmann::json currentRadioTraceView();

// [{"device", "channel", "latitude", "longitude", "time", "mode"}] for every standing link to
// a receiver that plays a track.
nlohmann::json currentTrackPositionsView();

}  // namespace pelmora::emu::browser
