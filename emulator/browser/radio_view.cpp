/*
 * Turns the current handheld's radio state into JSON for the page. One function reads the packet
 * trace, the other walks the RFCOMM links and reports those that have a position. Both read afresh
 * at each call and keep nothing.
 */
#include "radio_view.h"

#include <ctime>

#include "bluetooth/device_address.h"
#include "bluetooth/link/rfcomm_links.h"
#include "bluetooth/trace/radio_trace.h"
#include "handheld/handheld.h"

namespace pelmora::emu::browser {

namespace {

// "09:30:04" UTC, as the receiver's sentences give the time.
std::string timeOfDay(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    // "09:30:04" takes nine bytes with its terminator.
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &parts);
    return text;
}

}  // namespace

nlohmann::json currentRadioTraceView() {
    auto& trace = Handheld::current().get<bluetooth::trace::RadioTrace>();
    const auto file = trace.file();
    // Both branches are made json values because a conditional needs one common type; without a
    // trace file the key stays, with null.
    return {{"file", file ? nlohmann::json(file->string()) : nlohmann::json(nullptr)},
            {"packets", trace.lastLines()}};
}

nlohmann::json currentTrackPositionsView() {
    // Made an array at once, so that with no positions the answer is [] and not null.
    auto positions = nlohmann::json::array();
    for (const auto& link : Handheld::current().get<bluetooth::link::RfcommLinks>().links()) {
        if (!link.position) continue;
        positions.push_back({{"device", bluetooth::formatColonAddress(link.device)},
                             {"channel", link.channel},
                             {"latitude", link.position->latitude},
                             {"longitude", link.position->longitude},
                             {"time", timeOfDay(link.position->time)},
                             {"mode", link.position->mode}});
    }
    return positions;
}

}  // namespace pelmora::emu::browser
