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

namespace {

std::string textOf(const nlohmann::json& state) {
    return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool drawable(const nlohmann::json& state) { return state.is_object() && !state.contains("unavailable"); }

}  // namespace

nlohmann::json StateWatcher::look() {
    try {
        return source_();
    } catch (const std::exception& error) {
        // The handheld between power cycles, or a panel that cannot be read now: said, not hidden.
        return {{"unavailable", error.what()}};
    }
}

void StateWatcher::publish() {
    nlohmann::json state = look();
    std::string seen = textOf(state);
    // The picture is drawn only for a change: most looks find the same state.
    if (seen == lastState_) return;
    std::optional<std::string> picture;
    // The state goes with its picture only when it held while the picture was drawn: a handheld
    // in the middle of laying out is looked at and drawn again, so that the page is not sent a
    // state the handheld has left already (and taps on where things were) while a newer one waits.
    for (int drawing = 0; picture_ && drawable(state) && drawing < mostDrawings; ++drawing) {
        try {
            picture = picture_();
        } catch (const std::exception&) {
            picture.reset();  // without its picture the page asks for one, as it does for the clock
        }
        nlohmann::json after = look();
        std::string afterText = textOf(after);
        if (afterText == seen) break;
        picture.reset();
        state = std::move(after);
        seen = std::move(afterText);
    }
    lastState_ = seen;
    if (picture) {
        state["frame"] = std::move(*picture);
        seen = textOf(state);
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
