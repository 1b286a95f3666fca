// Follows the handheld for the event stream: looks at its state (screen and panels) every few
// milliseconds and publishes it when it changed, at once when nudged (after the page's input)
// and then closely for a frame's time, since the input is handled on the handheld's threads
// after the step that sent it returns; and passes on the debug output as it is written. With a
// picture source, each changed state carries the screen's picture, drawn once as the change is
// seen, so that the page shows it without asking for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "event_feed.h"
#include "kernel/debug_output.h"

namespace pelmora::emu::browser {

class StateWatcher {
public:
    using StateSource = std::function<nlohmann::json()>;
    // The screen's picture as the page shows it (as "frame": a data address).
    using PictureSource = std::function<std::string()>;
    static constexpr std::chrono::milliseconds interval{25};
    // After a nudge: a look this often, for this long.
    static constexpr std::chrono::milliseconds closeInterval{2};
    static constexpr std::chrono::milliseconds closeWatch{20};
    // A state that keeps changing while its picture is drawn goes without one after this many.
    static constexpr int mostDrawings = 3;

    // Starts watching at once; the first state is published before the constructor returns.
    StateWatcher(EventFeed& feed, StateSource source, PictureSource picture = {});
    ~StateWatcher();
    StateWatcher(const StateWatcher&) = delete;
    StateWatcher& operator=(const StateWatcher&) = delete;

    // Looks again now, and returns once that look is published.
    void nudge();

private:
    nlohmann::json look();
    void publish();
    void loop(std::stop_token stop);

    EventFeed& feed_;
    StateSource source_;
    PictureSource picture_;
    std::string lastState_;  // the last state seen, without its picture
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::uint64_t nudges_ = 0;
    std::uint64_t looked_ = 0;
    std::condition_variable_any lookedAt_;
    std::jthread thread_;
};

// The debug output of the open handheld into the feed, for as long as it is kept.
kernel::DebugOutput::Watch watchDebugOutput(EventFeed& feed);

}  // namespace pelmora::emu::browser
