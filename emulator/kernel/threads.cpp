/*
 * Runs each emulated thread on its own host thread and brings them all to an end at shutdown.
 * Threads::start creates the EmulatedThread and a host thread that executes run(), which waits out
 * the suspension, calls the routine and records the exit code in finish(). Ending is cooperative:
 * terminate() only leaves a request in the ThreadState, and endAll() then waits for the threads
 * and joins them. Each EmulatedThread guards its count, end flag and exit code with its own mutex,
 * apart from the one that guards the list in Threads.
 */
#include "threads.h"

#include <iostream>
#include <system_error>

#include "kernel.h"
#include "platform/kernel.h"
#include "platform_call.h"

namespace pelmora::emu::kernel {

namespace {
RegisterComponent<Threads> registration{boot_order::threads};
}

static_assert(STILL_ACTIVE == 0x103);

EmulatedThread::EmulatedThread(bool suspended)
    : state_(std::make_shared<ThreadState>(nextThreadId(), true)), suspendCount_(suspended ? 1 : 0) {}

DWORD EmulatedThread::wait(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    // The predicate is on ended_, so waiting for a thread that has already ended succeeds as well.
    return changed_.wait(lock, milliseconds, [&] { return ended_; }) ? WAIT_OBJECT_0
                                                                      : WAIT_TIMEOUT;
}

bool EmulatedThread::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

DWORD EmulatedThread::exitCode() const {
    std::lock_guard lock(mutex_);
    return exitCode_;
}

DWORD EmulatedThread::resume() {
    DWORD previous;
    {
        std::lock_guard lock(mutex_);
        previous = suspendCount_;
        // The count stops at 0; resuming a running thread returns 0 and changes nothing.
        if (suspendCount_ > 0) --suspendCount_;
    }
    changed_.notifyAll();
    return previous;
}

void EmulatedThread::terminate(DWORD exitCode) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that finish() takes, so a request lands either before the
        // exit code is settled or not at all.
        if (ended_) return;
        state_->requestTermination(exitCode);
    }
    changed_.notifyAll();
}

void EmulatedThread::run(const std::function<DWORD()>& routine) {
    // Bound before the first wait, so that everything called on this thread finds this state and
    // not a new host one.
    ThreadState::bindCurrent(state_);
    DWORD code = 0;
    try {
        {
            std::unique_lock lock(mutex_);
            // Inside the try, so a ThreadTerminated that comes out of this wait ends the thread
            // without the routine ever having run.
            changed_.wait(lock, INFINITE, [&] { return suspendCount_ == 0; });
        }
        code = routine();
    } catch (const ThreadTerminated& end) {
        code = static_cast<DWORD>(end.exitCode);
    }
    finish(code);
    ThreadState::bindCurrent(nullptr);
}

void EmulatedThread::finish(DWORD exitCode) {
    {
        std::lock_guard lock(mutex_);
        // A thread that was terminated keeps the code it was terminated with, even when it
        // returned before it reached a termination point.
        exitCode_ = state_->terminationRequested() ? state_->terminationCode() : exitCode;
        ended_ = true;
        state_->setActivity(Activity::ended);
    }
    changed_.notifyAll();
}

Threads::Threads(Handheld& handheld) : handheld_(handheld) {}

Threads::~Threads() { endAll(); }

std::shared_ptr<EmulatedThread> Threads::start(std::function<DWORD()> routine, bool suspended,
                                               std::shared_ptr<Process> process) {
    // Settled on the caller's thread, because the default is the caller's process, not that of the
    // thread being started.
    if (!process) process = handheld_.get<Kernel>().processes().current();
    std::lock_guard lock(mutex_);
    if (!accepting_ || !handheld_.running()) throw PlatformError(ERROR_NOT_READY);
    // Each start clears away the threads that ended since the last one, so the list does not grow
    // with every thread ever made.
    joinEnded();
    auto thread = std::make_shared<EmulatedThread>(suspended);
    // Set before the host thread exists, so the routine finds its process from its first
    // instruction.
    thread->state().setProcess(std::move(process));
    try {
        // The lambda shares ownership of the thread object, which therefore lives until run()
        // returns, even if the entry is erased or the host thread detached.
        std::thread host([thread, routine = std::move(routine)] { thread->run(routine); });
        entries_.push_back({thread, std::move(host)});
    } catch (const std::system_error&) {
        throw PlatformError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return thread;
}

void Threads::joinEnded() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->thread->ended()) {
            it->host.join();  // it has only its last steps left
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void Threads::endAll(DWORD exitCode) {
    using namespace std::chrono_literals;
    for (;;) {
        std::vector<Entry> ending;
        {
            std::lock_guard lock(mutex_);
            accepting_ = false;
            // Taken out of the list so that the lock is free during the joins; an ending thread
            // may itself call start() or runningCount(), which need it.
            ending.swap(entries_);
        }
        if (ending.empty()) break;
        // All are asked before the first is waited for, so they wind down side by side.
        for (auto& entry : ending) entry.thread->terminate(exitCode);
        for (auto& entry : ending) {
            // An emulated thread that shuts the handheld down cannot wait for itself; it ends at
            // its next platform call, once the shutdown has returned to it.
            if (&entry.thread->state() == ThreadState::currentOrNull()) {
                entry.host.detach();
                continue;
            }
            // A thread that never makes a platform call cannot be ended; say so rather than
            // hang without a word.
            if (entry.thread->wait(5000) == WAIT_TIMEOUT)
                std::cerr << "pelmora: waiting for emulated thread " << entry.thread->id()
                          << " to reach a platform call so that it can end\n";
            entry.host.join();
        }
    }
}

bool Threads::allQuiet(const ThreadState* except) const {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        const ThreadState& state = entry.thread->state();
        if (&state == except) continue;
        const Activity activity = state.activity();
        // A timed wait counts as busy, since it will go on by itself.
        if (activity != Activity::ended && activity != Activity::waitingForever) return false;
    }
    return true;
}

std::size_t Threads::runningCount() const {
    std::lock_guard lock(mutex_);
    std::size_t running = 0;
    for (auto& entry : entries_) running += entry.thread->ended() ? 0 : 1;
    return running;
}

void Threads::powerOn() {
    std::lock_guard lock(mutex_);
    // Undoes the refusal that endAll() leaves behind, so threads can be started again.
    accepting_ = true;
}

void Threads::powerOff() { endAll(); }

}  // namespace pelmora::emu::kernel
