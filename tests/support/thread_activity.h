// What an emulated worker is doing, for a test that must act while the worker waits for
// something simulated that is due later (a device's answer), not after a guessed time.
#pragma once

#include <chrono>
#include <thread>

#include "emulator/kernel/kernel.h"
#include "emulator/kernel/threads.h"

namespace pelmora::testing {

// Whether the emulated thread of `thread` is in a timed wait: a Sleep, or a wait for
// something simulated, such as a lookup's next answer. A wait for another thread (a sent
// message, an INFINITE wait) does not count.
inline bool inTimedWait(HANDLE thread) {
    const auto found = emu::kernel::kernel().handles().find<emu::kernel::EmulatedThread>(thread);
    return found && found->state().activity() == emu::kernel::Activity::waitingWithTimeout;
}

// Polls until the thread is in a timed wait; false after `within`.
inline bool waitUntilInTimedWait(HANDLE thread, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!inTimedWait(thread))
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

}  // namespace pelmora::testing
