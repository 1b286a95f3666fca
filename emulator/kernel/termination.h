// Ending a thread from outside: TerminateThread marks the target, and the target unwinds its
// stack at its next platform call or wait, so that everything it holds is released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::kernel {

// Thrown through the terminated thread's stack and caught by its start routine only.
// Deliberately not a std::exception, so that no ordinary handler swallows it.
// ExitThread ends the calling thread the same way.
struct ThreadTerminated {
    unsigned long exitCode;
};

// Every platform function calls this first, and every blocking wait calls it while it waits:
// it throws ThreadTerminated when the calling thread has been asked to end.
void terminationPoint();

// True when the calling thread has been asked to end; for waits that must wake up for it.
bool terminationRequested();

// Ends the calling thread now with `exitCode` (ExitThread, TerminateThread of oneself).
[[noreturn]] void unwindCurrentThread(DWORD exitCode);

class ThreadState;

// The one blocking primitive of the emulated platform: a condition variable whose waits also
// end when the waiting thread is terminated, and which tells idle detection whether the waiter
// waits forever or with a time-out. Every platform call that blocks waits on one of these.
//
//     std::unique_lock lock(mutex_);
//     if (!arrived_.wait(lock, milliseconds, [&] { return !queue_.empty(); })) return timeout;
//     ...
//     // producer, after changing the state under mutex_:
//     arrived_.notifyAll();
class InterruptibleCondition {
public:
    using Clock = std::chrono::steady_clock;

    // Waits, with `lock` held around every look at the state, until `ready()` is true (then
    // true) or `milliseconds` have passed (then false); INFINITE never times out. Throws
    // ThreadTerminated when the calling thread is terminated meanwhile. A thread that is
    // already unwinding does not block: it gets ready() at once.
    bool wait(std::unique_lock<std::mutex>& lock, DWORD milliseconds,
              const std::function<bool()>& ready);
    // The same with a deadline; nullopt waits forever.
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline,
                   const std::function<bool()>& ready);

    // Wakes every waiter to look at the state again.
    void notifyAll();

private:
    void addWaiter(ThreadState* waiter);
    void removeWaiter(ThreadState* waiter);

    std::condition_variable_any condition_;
    std::mutex waitersMutex_;
    std::vector<ThreadState*> waiters_;
};

}  // namespace pelmora::emu::kernel
