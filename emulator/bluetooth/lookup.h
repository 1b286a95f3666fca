// One lookup begun with WSALookupServiceBeginW: an inquiry, whose devices answer one by one as
// their answer times come, or an SDP search of one device, which answers once. A thread blocked
// in the next call while an answer is still due counts as pending activity, so that the
// handheld is not idle before the lookup has ended. Answer times are simulated time: a change
// of the stack's time scale applies to the answers still to come.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "kernel/handle_table.h"
#include "kernel/termination.h"
#include "lookup_result.h"
#include "sdp/sdp_restriction.h"

namespace pelmora::emu::bluetooth {

class BluetoothStack;

class Lookup : public kernel::KernelObject {
public:
    using Clock = std::chrono::steady_clock;

    // The discoverable devices in range now, to answer in the order of their answer times.
    static std::shared_ptr<Lookup> inquiry(const BluetoothStack& stack);
    // A search of the device's records; it answers when it can be reached, with all of them or
    // with what `restriction` asks for.
    static std::shared_ptr<Lookup> serviceSearch(const BluetoothStack& stack, BT_ADDR device,
                                                 std::optional<SdpRestriction> restriction = {});

    // The next answer, waiting until it is due. Throws PlatformError: WSA_E_NO_MORE after the
    // last, WSA_E_CANCELLED once the lookup has ended, WSAENETDOWN when the radio went off,
    // WSAETIMEDOUT when the searched device cannot be reached, WSASERVICE_NOT_FOUND when an
    // attribute request names no record of the device.
    LookupAnswer next(BluetoothStack& stack);
    // Gives `answer` back: the caller's buffer was too small, and the next call gets it again.
    void putBack(LookupAnswer answer);
    // WSALookupServiceEnd; a thread waiting in next() returns.
    void end();
    // The simulated time passed so far stands; the rest runs at `scale` real milliseconds per
    // simulated one (0: what is still to come is due at once).
    void rescale(double scale);

    bool searchesServices() const { return searchesServices_; }
    const SdpRestriction* restriction() const { return restriction_ ? &*restriction_ : nullptr; }

private:
    struct Due {
        BT_ADDR address;
        double atMs;  // simulated milliseconds after the lookup began
    };
    Lookup(bool searchesServices, std::vector<Due> schedule, double scale);
    // When `due` comes in real time; the caller holds mutex_.
    Clock::time_point realTimeOf(const Due& due) const;
    // The device's answer at its time, or nothing when it no longer answers.
    std::optional<LookupAnswer> answerOf(BluetoothStack& stack, BT_ADDR address) const;

    const bool searchesServices_;
    std::optional<SdpRestriction> restriction_;
    std::mutex mutex_;
    kernel::InterruptibleCondition changed_;
    std::vector<Due> schedule_;
    std::size_t next_ = 0;
    // Real time `anchor_` is simulated time `simulatedAtAnchor_`; from there on time runs at
    // `scale_`.
    Clock::time_point anchor_;
    double simulatedAtAnchor_ = 0;
    double scale_;
    unsigned rescaled_ = 0;  // wakes a wait for an answer whose time has moved
    std::optional<LookupAnswer> heldBack_;
    bool ended_ = false;
};

}  // namespace pelmora::emu::bluetooth
