#include "kernel.h"

#include <thread>

#include "thread_state.h"
#include "threads.h"

namespace pelmora::emu::kernel {

namespace {
RegisterComponent<Kernel> registration{boot_order::kernel};

std::chrono::steady_clock::rep now() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
}  // namespace

Kernel::Kernel(Handheld& handheld) : handheld_(handheld), bootTime_(now()) {}

bool Kernel::idle() {
    return handheld_.get<Threads>().allQuiet(ThreadState::currentOrNull()) &&
           idleMonitor_.nothingPending();
}

bool Kernel::waitUntilIdle(std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Idle only counts when it holds over a short settling time in which no thread
        // started or stopped waiting.
        const auto generation = activityGeneration();
        if (idle()) {
            std::this_thread::sleep_for(2ms);
            if (activityGeneration() == generation && idle()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

DWORD Kernel::tickCount() const {
    const auto elapsed = std::chrono::steady_clock::duration(now() - bootTime_.load());
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Kernel::powerOn() {
    bootTime_.store(now());
    handles_.clear();
    processes_.reset();
}

// Runs after every thread has ended (Threads stops earlier in the shutdown order).
void Kernel::powerOff() {
    handles_.clear();
    processes_.reset();
}

Kernel& kernel() { return Handheld::current().get<Kernel>(); }

}  // namespace pelmora::emu::kernel
