/*
 * Numbers every message and keeps the newest, so that a reader can follow at its own pace with
 * just a cursor: the number of the next message it wants. publishState and publishDebug update the
 * kept state or debug text and pass one message to append, which wakes the readers waiting in
 * next. mutex_ guards all the fields; append and startLocked expect the caller to hold it.
 */
#include "event_feed.h"

#include <nlohmann/json.hpp>

namespace pelmora::emu::browser {

std::string eventMessage(const std::string& name, const std::string& json) {
    return "event: " + name + "\ndata: " + json + "\n\n";
}

namespace {
std::string debugMessage(const char* name, const std::string& text) {
    // Text that is not valid UTF-8 is shown with replacement characters rather than dropped.
    return eventMessage(name, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
}  // namespace

bool EventFeed::publishState(const std::string& stateJson) {
    std::lock_guard lock(mutex_);
    if (closed_ || stateJson == state_) return false;
    state_ = stateJson;
    append(eventMessage("state", stateJson));
    return true;
}

void EventFeed::publishDebug(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    debug_ += text;
    if (debug_.size() > keptDebugBytes) {
        std::size_t cut = debug_.size() - keptDebugBytes;
        // The cut moves on to just after the next line break, so that the kept text begins with a
        // whole line; with no break left it falls mid-line.
        const auto lineEnd = debug_.find('\n', cut);
        cut = lineEnd == std::string::npos ? cut : lineEnd + 1;
        debug_.erase(0, cut);
    }
    append(debugMessage("debug", text));
}

void EventFeed::append(std::string message) {
    messages_.push_back(std::move(message));
    if (messages_.size() > keptMessages) {
        messages_.pop_front();
        // Stays the number of the front message: the 513th append drops message 0 and makes this
        // 1.
        ++firstSequence_;
    }
    changed_.notify_all();
}

EventFeed::Messages EventFeed::startLocked(std::uint64_t& cursor) const {
    Messages messages;
    if (!state_.empty()) messages.push_back(eventMessage("state", state_));
    messages.push_back(debugMessage("debug-all", debug_));
    // Taken under the same lock as the copies above, so that a message published meanwhile is
    // neither lost nor sent twice.
    cursor = firstSequence_ + messages_.size();
    return messages;
}

EventFeed::Messages EventFeed::start(std::uint64_t& cursor) const {
    std::lock_guard lock(mutex_);
    return startLocked(cursor);
}

std::optional<EventFeed::Messages> EventFeed::next(std::uint64_t& cursor,
                                                   std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    const auto end = [&] { return firstSequence_ + messages_.size(); };
    changed_.wait_for(lock, timeout, [&] { return closed_ || end() > cursor; });
    if (closed_) return std::nullopt;
    if (cursor < firstSequence_) return startLocked(cursor);  // too far behind
    // With messages 10, 11 and 12 kept and a cursor of 11, this copies 11 and 12 and the cursor
    // becomes 13. After a time-out the range is empty and the cursor stays.
    Messages messages(messages_.begin() + std::ptrdiff_t(cursor - firstSequence_), messages_.end());
    cursor = end();
    return messages;
}

void EventFeed::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

}  // namespace pelmora::emu::browser
