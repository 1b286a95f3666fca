/*
 * Runs an inquiry or a service search as a schedule of answers in simulated time. The factories
 * fix who may answer and when from a copy of the world; next() waits for each due time and then
 * asks answerOf() about the device's present state. putBack() returns an answer to the front of
 * the queue. rescale() and end() may come from other threads while next() waits, so they change
 * the state under mutex_ and then wake it.
 */
#include "lookup.h"

#include <algorithm>
#include <limits>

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

}  // namespace

Lookup::Lookup(bool searchesServices, std::vector<Due> schedule, double scale)
    : searchesServices_(searchesServices), schedule_(std::move(schedule)), anchor_(Clock::now()),
      scale_(scale) {}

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
    // Stable, so devices with equal times answer in the world's order: times 300, 100, 300 give
    // places 1, 0, 2.
    std::stable_sort(answering.begin(), answering.end(),
                     [](const Candidate& a, const Candidate& b) { return a.afterMs < b.afterMs; });
    std::vector<Due> schedule;
    schedule.reserve(answering.size());
    for (const auto& candidate : answering)
        schedule.push_back({world.devices[candidate.place].address, double(candidate.afterMs)});
    return std::shared_ptr<Lookup>(new Lookup(false, std::move(schedule), stack.timeScale()));
}

std::shared_ptr<Lookup> Lookup::serviceSearch(const BluetoothStack& stack, BT_ADDR device) {
    const World world = stack.world();
    // A search of a device that is not there lasts until its page times out.
    unsigned afterMs = BluetoothStack::pageTimeoutMs;
    for (std::size_t i = 0; i < world.devices.size(); ++i)
        if (world.devices[i].address == device && world.devices[i].inRange)
            afterMs = world.answerAfterMsAt(i);
    return std::shared_ptr<Lookup>(new Lookup(true, {{device, double(afterMs)}}, stack.timeScale()));
}

// Judges the device as it is now, not as it was when the lookup began. A radio that is off fails
// either kind of lookup, while a device out of range fails only a service search; an inquiry just
// passes over it.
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
        // Checked ahead of a held-back answer, so nothing more is delivered once the lookup has
        // ended.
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
        if (const auto at = realTimeOf(due); Clock::now() < at) {
            // Lives only for the wait, so the lookup counts as pending just while a thread is
            // blocked on an answer.
            kernel::PendingActivity pending = kernel::kernel().beginActivity();
            // Noted under the mutex, which the wait gives up, so a rescale during the wait is seen
            // as a changed count. The loop then starts over and works out the due time anew.
            const unsigned rescaled = rescaled_;
            changed_.waitUntil(lock, at, [&] { return ended_ || rescaled_ != rescaled; });
            continue;
        }
        // Advanced before the answer is made, so a device that fails is not asked again: after a
        // search has thrown WSAETIMEDOUT, the following call gets WSA_E_NO_MORE.
        ++next_;
        if (auto answer = answerOf(stack, due.address)) return std::move(*answer);
    }
}

void Lookup::putBack(LookupAnswer answer) {
    std::lock_guard lock(mutex_);
    // There is room for one answer; next() hands it out again before it looks at the schedule.
    heldBack_ = std::move(answer);
}

// With 400 simulated ms at the anchor and a scale of 0.5, an answer due at 1000 comes 300 real ms
// after the anchor. One whose time had already passed at the anchor is due at once.
Lookup::Clock::time_point Lookup::realTimeOf(const Due& due) const {
    if (due.atMs <= simulatedAtAnchor_) return anchor_;
    return anchor_ + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double, std::milli>((due.atMs - simulatedAtAnchor_) * scale_));
}

void Lookup::rescale(double scale) {
    {
        std::lock_guard lock(mutex_);
        // Converts the time since the anchor at the old scale before the new one takes over: 600
        // real ms at scale 2 add 300 simulated ms. After a scale of 0 the simulated time is
        // infinite and stays so, so all remaining answers are due whatever scale follows.
        const auto now = Clock::now();
        // At scale 0 all simulated time has passed at once.
        simulatedAtAnchor_ = scale_ > 0 ? simulatedAtAnchor_ +
                                              std::chrono::duration<double, std::milli>(now - anchor_).count() / scale_
                                        : std::numeric_limits<double>::infinity();
        anchor_ = now;
        scale_ = scale;
        ++rescaled_;
    }
    changed_.notifyAll();
}

void Lookup::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    // An inquiry ended before its last answer is cancelled; one that ran out was complete.
    if (auto* radioTrace = trace::RadioTrace::current(); radioTrace && !searchesServices_)
        radioTrace->inquiryEnded(true);
    // A waiting next() wakes, finds ended_ set and throws WSA_E_CANCELLED.
    changed_.notifyAll();
}

}  // namespace pelmora::emu::bluetooth
