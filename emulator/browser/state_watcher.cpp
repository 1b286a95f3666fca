#include "state_watcher.h"

#include "text/utf.h"

namespace pelmora::emu::browser {

StateWatcher::StateWatcher(EventFeed& feed, StateSource source, PictureSource picture)
    : feed_(feed), source_(std::move(source)), picture_(std::move(picture)) {
    publish();
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

StateWatcher::~StateWatcher() {
    thread_.request_stop();
    wake_.notify_all();
}

void StateWatcher::publish() {
    nlohmann::json state;
    try {
        state = source_();
    } catch (const std::exception& error) {
        // The handheld between power cycles, or a panel that cannot be read now: said, not hidden.
        state = {{"unavailable", error.what()}};
    }
    const auto text = [&] { return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    std::string seen = text();
    // The picture is drawn only for a change: most looks find the same state.
    if (seen == lastState_) return;
    lastState_ = seen;
    if (picture_ && state.is_object() && !state.contains("unavailable")) {
        try {
            state["frame"] = picture_();
            seen = text();
        } catch (const std::exception&) {
            // Without its picture the page asks for one, as it does for the clock.
        }
    }
    feed_.publishState(seen);
}

void StateWatcher::nudge() {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = ++nudges_;
    wake_.notify_all();
    lookedAt_.wait(lock, [&] { return looked_ >= wanted || thread_.get_stop_token().stop_requested(); });
}

void StateWatcher::loop(std::stop_token stop) {
    auto closeUntil = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        std::uint64_t seen;
        {
            std::unique_lock lock(mutex_);
            const bool close = std::chrono::steady_clock::now() < closeUntil;
            wake_.wait_for(lock, stop, close ? closeInterval : interval, [&] { return nudges_ > looked_; });
            if (nudges_ > looked_) closeUntil = std::chrono::steady_clock::now() + closeWatch;
            seen = nudges_;
        }
        if (stop.stop_requested()) break;
        publish();
        {
            std::lock_guard lock(mutex_);
            looked_ = seen;
        }
        lookedAt_.notify_all();
    }
    lookedAt_.notify_all();
}

kernel::DebugOutput::Watch watchDebugOutput(EventFeed& feed) {
    return kernel::debugOutput().watch([&feed](std::u16string_view text) { feed.publishDebug(toUtf8(text)); });
}

}  // namespace pelmora::emu::browser
