// What the event stream sends, shared by every open page: the latest state of the handheld
// (screen and panels) whenever it changes, and the debug output as it is written. Each page
// keeps a cursor; a page that falls too far behind starts again from the latest state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::emu::browser {

class EventFeed {
public:
    // Messages are server-sent events: "event: NAME\ndata: JSON\n\n".
    using Messages = std::vector<std::string>;

    // Sends the state when it differs from the last one sent; true when it did.
    bool publishState(const std::string& stateJson);
    void publishDebug(const std::string& text);

    // What a new page starts with: the latest state and the whole debug output so far. Sets
    // `cursor` to where the page goes on from.
    Messages start(std::uint64_t& cursor) const;
    // The messages after `cursor`, waiting up to `timeout` for one; empty when none came, and
    // nullopt once the feed is closed.
    std::optional<Messages> next(std::uint64_t& cursor, std::chrono::milliseconds timeout) const;

    // Wakes every waiting page and ends their streams.
    void close();

    // Debug output kept for pages that open later, at most this many bytes (the oldest lines go).
    static constexpr std::size_t keptDebugBytes = 256 * 1024;
    // Messages kept for pages that are behind.
    static constexpr std::size_t keptMessages = 512;

private:
    Messages startLocked(std::uint64_t& cursor) const;
    void append(std::string message);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string state_;
    std::string debug_;
    std::deque<std::string> messages_;
    std::uint64_t firstSequence_ = 0;  // of messages_.front()
    bool closed_ = false;
};

// One server-sent event whose data is `json` (a JSON text without line breaks).
std::string eventMessage(const std::string& name, const std::string& json);

}  // namespace pelmora::emu::browser
