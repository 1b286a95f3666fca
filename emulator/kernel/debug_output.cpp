/*
 * Collects debug text in memory, mirrors it to a log file while one is open, and passes each piece
 * to the registered watchers. A write first updates capture and log under the text lock, then
 * calls the watchers under a second lock. Powering off marks where the cycle's text ends, and the
 * next power-on discards the text up to that mark.
 */
#include "debug_output.h"

#include "text/utf.h"

namespace pelmora::emu::kernel {

namespace {
RegisterComponent<DebugOutput> registration{boot_order::debugOutput};

template <class String>
std::vector<String> splitLines(const String& text) {
    // "a\r\nb\n" gives "a" and "b": the first "\n" is at 2, lineEnd steps back to 1 over the "\r",
    // and the final "\n" leaves start at the size, so no empty last line is added.
    std::vector<String> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == String::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
        lines.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    return lines;
}
}  // namespace

DebugOutput::Watch::Watch(std::weak_ptr<void> owner, std::function<void()> stop)
    : owner_(std::move(owner)), stop_(std::move(stop)) {}

DebugOutput::Watch& DebugOutput::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        if (stop_ && owner_.lock()) stop_();
        // Moving the weak pointer leaves the other's empty, so the other's destructor finds no
        // owner and does not stop the watcher now held here.
        owner_ = std::move(other.owner_);
        stop_ = std::move(other.stop_);
        other.stop_ = nullptr;
    }
    return *this;
}

DebugOutput::Watch::~Watch() {
    if (stop_ && owner_.lock()) stop_();
}

DebugOutput::DebugOutput(Handheld& handheld)
    : handheld_(handheld), watchers_(std::make_shared<Watchers>()) {}

void DebugOutput::write(std::u16string_view text) {
    if (text.empty()) return;
    {
        std::lock_guard lock(mutex_);
        text_ += text;
        if (log_.is_open()) {
            log_ << toUtf8(text);
            log_.flush();
        }
    }
    // Watchers are called outside the text lock, so that one may read the capture or write.
    std::lock_guard calling(watchers_->callMutex);
    // The call mutex is recursive, so a watcher may add or remove watches while it runs. Looping
    // over a copy keeps the iteration valid, and the shared pointers keep a removed function alive
    // until the loop is done.
    const auto list = watchers_->list;
    for (auto& [id, watcher] : list) (*watcher)(text);
}

std::u16string DebugOutput::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::string DebugOutput::textUtf8() const { return toUtf8(text()); }

std::vector<std::string> DebugOutput::lines() const { return splitLines(textUtf8()); }

std::vector<std::u16string> DebugOutput::u16Lines() const { return splitLines(text()); }

DebugOutput::Watch DebugOutput::watch(Watcher watcher) {
    std::lock_guard calling(watchers_->callMutex);
    const int id = ++watchers_->lastId;
    watchers_->list.emplace_back(id, std::make_shared<Watcher>(std::move(watcher)));
    std::weak_ptr<Watchers> weak = watchers_;
    return Watch(watchers_, [weak, id] {
        if (auto watchers = weak.lock()) {
            std::lock_guard guard(watchers->callMutex);
            std::erase_if(watchers->list, [id](const auto& entry) { return entry.first == id; });
        }
    });
}

void DebugOutput::powerOn() {
    std::lock_guard lock(mutex_);
    // If 500 characters stood at power-off and 20 came while the device was off, the first 500 go
    // and the 20 start the new cycle and its log.
    text_.erase(0, endOfLastCycle_);
    endOfLastCycle_ = 0;
    // Opening a stream that is already open fails, hence the close first. Closing one that is not
    // open sets its fail bit, which a successful open clears.
    log_.close();
    log_.open(handheld_.root().debugLog(), std::ios::binary | std::ios::trunc);
    log_ << toUtf8(text_);
    log_.flush();
}

void DebugOutput::powerOff() {
    std::lock_guard lock(mutex_);
    endOfLastCycle_ = text_.size();
    log_.close();
}

DebugOutput& debugOutput() { return Handheld::current().get<DebugOutput>(); }

}  // namespace pelmora::emu::kernel
