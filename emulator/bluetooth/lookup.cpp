#include "lookup.h"

#include <algorithm>

#include "bluetooth_stack.h"
#include "kernel/kernel.h"
#include "kernel/platform_call.h"
#include "text/utf.h"
#include "platform/winsock.h"
#include "bluetooth/sdp/sdp_encoder.h"
#include "trace/radio_trace.h"

namespace pelmora::emu::bluetooth {

namespace {
using kernel::PlatformError;

// How long a search of a device that is not there lasts before it gives up (a page time-out).
constexpr unsigned pageTimeoutMs = 5120;

Lookup::Clock::time_point after(Lookup::Clock::time_point start, unsigned milliseconds, double scale) {
    return start + std::chrono::duration_cast<Lookup::Clock::duration>(
                       std::chrono::duration<double, std::milli>(milliseconds * scale));
}
}  // namespace

Lookup::Lookup(bool searchesServices, std::vector<Due> schedule)
    : searchesServices_(searchesServices), schedule_(std::move(schedule)) {}

std::shared_ptr<Lookup> Lookup::inquiry(const BluetoothStack& stack) {
    const World world = stack.world();
    struct Candidate {
        unsigned afterMs;
        std::size_t place;
    };
    std::vector<Candidate> answering;
    for (std::size_t i = 0; i < world.devices.size(); ++i)
        if (world.devices[i].inRange && world.devices[i].discoverable)
            answering.push_back({world.answerAfterMsAt(i), i});
    std::stable_sort(answering.begin(), answering.end(),
                     [](const Candidate& a, const Candidate& b) { return a.afterMs < b.afterMs; });
    const auto start = Clock::now();
    const double scale = stack.timeScale();
    std::vector<Due> schedule;
    schedule.reserve(answering.size());
    for (const auto& candidate : answering)
        schedule.push_back({world.devices[candidate.place].address, after(start, candidate.afterMs, scale)});
    return std::shared_ptr<Lookup>(new Lookup(false, std::move(schedule)));
}

std::shared_ptr<Lookup> Lookup::serviceSearch(const BluetoothStack& stack, BT_ADDR device) {
    const World world = stack.world();
    unsigned afterMs = pageTimeoutMs;
    for (std::size_t i = 0; i < world.devices.size(); ++i)
        if (world.devices[i].address == device && world.devices[i].inRange)
            afterMs = world.answerAfterMsAt(i);
    return std::shared_ptr<Lookup>(
        new Lookup(true, {{device, after(Clock::now(), afterMs, stack.timeScale())}}));
}

std::optional<LookupAnswer> Lookup::answerOf(BluetoothStack& stack, BT_ADDR address) const {
    const auto radio = stack.radio();
    if (!radio.stackRunning || radio.mode == RadioMode::off) throw PlatformError(WSAENETDOWN);
    const auto device = stack.device(address);
    if (!device || !device->inRange) {
        if (searchesServices_) {
            if (auto* radioTrace = trace::RadioTrace::current()) radioTrace->linkRefused(address);
            throw PlatformError(WSAETIMEDOUT);
        }
        return std::nullopt;
    }
    if (!searchesServices_ && !device->discoverable) return std::nullopt;
    LookupAnswer answer;
    answer.address = address;
    answer.name = fromUtf8(device->name);
    if (searchesServices_) {
        answer.hasBlob = true;
        answer.blob = sdpResponseFor(*device);
    }
    return answer;
}

LookupAnswer Lookup::next(BluetoothStack& stack) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (ended_) throw PlatformError(WSA_E_CANCELLED);
        if (heldBack_) {
            LookupAnswer answer = std::move(*heldBack_);
            heldBack_.reset();
            return answer;
        }
        if (next_ >= schedule_.size()) {
            if (auto* radioTrace = trace::RadioTrace::current(); radioTrace && !searchesServices_)
                radioTrace->inquiryEnded(false);
            throw PlatformError(WSA_E_NO_MORE);
        }
        const Due due = schedule_[next_];
        if (Clock::now() < due.at) {
            kernel::PendingActivity pending = kernel::kernel().beginActivity();
            changed_.waitUntil(lock, due.at, [&] { return ended_; });
            continue;
        }
        ++next_;
        if (auto answer = answerOf(stack, due.address)) return std::move(*answer);
    }
}

void Lookup::putBack(LookupAnswer answer) {
    std::lock_guard lock(mutex_);
    heldBack_ = std::move(answer);
}

void Lookup::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    // An inquiry ended before its last answer is cancelled; one that ran out was complete.
    if (auto* radioTrace = trace::RadioTrace::current(); radioTrace && !searchesServices_)
        radioTrace->inquiryEnded(true);
    changed_.notifyAll();
}

}  // namespace pelmora::emu::bluetooth
