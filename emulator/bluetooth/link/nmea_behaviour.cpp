/*
 * Sends a round of three sentences, waits out the interval and moves a local copy of the fix on,
 * until the link ends.
 */
#include "nmea_behaviour.h"

namespace pelmora::emu::bluetooth::link {

void NmeaBehaviour::serve(LinkEnd& end) {
    GpsFix fix = start_;
    if (fix.time == std::chrono::system_clock::time_point{})
        fix.time = std::chrono::system_clock::now();
    for (;;) {
        if (!end.send(ggaSentence(fix) + rmcSentence(fix) + gsaSentence(fix))) return;
        // The wait is also where the link's end is noticed; what arrives is dropped.
        const auto due = std::chrono::steady_clock::now() + interval_;
        // receive returns early when bytes arrive, so the rest of the interval is waited for
        // again.
        for (auto now = std::chrono::steady_clock::now(); now < due;
             now = std::chrono::steady_clock::now()) {
            if (!end.receive(std::chrono::duration_cast<std::chrono::milliseconds>(due - now)))
                return;
        }
        // With no interval the loop above never runs.
        if (interval_.count() == 0 && end.waitForEnd(std::chrono::milliseconds(0))) return;
        fix = advance(fix, 1.0);
    }
}

}  // namespace pelmora::emu::bluetooth::link
