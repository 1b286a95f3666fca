/*
 * Makes a requested termination take effect inside the target thread, as an exception thrown at a
 * termination point or from a wait. A wait lists its thread in waiters_, sleeps on the thread's
 * stop token and, if it ends unsatisfied, checks for termination before reporting a time-out.
 * notifyAll uses the same list to mark the sleepers as running.
 */
#include "termination.h"

#include <algorithm>
#include <stop_token>

#include "platform/kernel.h"
#include "thread_state.h"

namespace pelmora::emu::kernel {

void terminationPoint() {
    ThreadState* self = ThreadState::currentOrNull();
    // A thread already unwinding must not throw again: its destructors may make platform calls,
    // and a second exception leaving one of them would end the program.
    if (!self || !self->terminationRequested() || self->unwinding()) return;
    unwindCurrentThread(self->terminationCode());
}

bool terminationRequested() {
    ThreadState* self = ThreadState::currentOrNull();
    return self && self->terminationRequested();
}

void unwindCurrentThread(DWORD exitCode) {
    // Marked before the throw, so that destructors on the way up already pass terminationPoint.
    ThreadState::current().beginUnwinding();
    throw ThreadTerminated{exitCode};
}

bool InterruptibleCondition::wait(std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                                  const std::function<bool()>& ready) {
    if (milliseconds == INFINITE) return waitUntil(lock, std::nullopt, ready);
    return waitUntil(lock, Clock::now() + std::chrono::milliseconds(milliseconds), ready);
}

bool InterruptibleCondition::waitUntil(std::unique_lock<std::mutex>& lock,
                                       std::optional<Clock::time_point> deadline,
                                       const std::function<bool()>& ready) {
    ThreadState& self = ThreadState::current();
    // May return false although no time has passed.
    if (self.unwinding()) return ready();
    if (self.terminationRequested()) unwindCurrentThread(self.terminationCode());
    if (ready()) return true;

    const Activity waiting = deadline ? Activity::waitingWithTimeout : Activity::waitingForever;
    // Each look that finds the state not ready goes back to waiting; notifyAll marks the
    // waiter running before it wakes, so idle detection never mistakes a woken thread for a
    // waiting one.
    auto lookAgain = [&] {
        if (ready()) return true;
        self.setActivity(waiting);
        return false;
    };
    addWaiter(&self);
    self.setActivity(waiting);
    bool satisfied = false;
    try {
        const std::stop_token stop = self.stopToken();
        satisfied = deadline ? condition_.wait_until(lock, stop, *deadline, lookAgain)
                             : condition_.wait(lock, stop, lookAgain);
    } catch (...) {
        // ready() may throw; a pointer left in waiters_ could outlive its thread, and a later
        // notifyAll would touch it.
        removeWaiter(&self);
        self.setActivity(Activity::running);
        throw;
    }
    removeWaiter(&self);
    self.setActivity(Activity::running);
    // A satisfied wait wins over a termination request: the thread returns true and unwinds at its
    // next termination point. An unsatisfied one was stopped or timed out, and the request decides
    // which is reported.
    if (!satisfied && self.terminationRequested()) unwindCurrentThread(self.terminationCode());
    return satisfied;
}

void InterruptibleCondition::notifyAll() {
    {
        std::lock_guard guard(waitersMutex_);
        for (ThreadState* waiter : waiters_) waiter->setActivity(Activity::running);
    }
    condition_.notify_all();
}

void InterruptibleCondition::addWaiter(ThreadState* waiter) {
    std::lock_guard guard(waitersMutex_);
    waiters_.push_back(waiter);
}

void InterruptibleCondition::removeWaiter(ThreadState* waiter) {
    std::lock_guard guard(waitersMutex_);
    auto found = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (found != waiters_.end()) waiters_.erase(found);
}

}  // namespace pelmora::emu::kernel
