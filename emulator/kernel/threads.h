// Emulated threads: each runs on a host thread of its own, is known by a handle in the kernel's
// table, and is ended and joined at shutdown at the latest, so that none outlives the handheld.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "handheld/handheld.h"
#include "handle_table.h"
#include "process.h"
#include "termination.h"
#include "thread_state.h"

namespace pelmora::emu::kernel {

// The kernel object of one emulated thread; signalled once the thread has ended.
class EmulatedThread : public KernelObject {
public:
    explicit EmulatedThread(bool suspended);

    ThreadState& state() { return *state_; }
    const std::shared_ptr<ThreadState>& sharedState() const { return state_; }
    DWORD id() const { return state_->id(); }

    DWORD wait(DWORD milliseconds) override;
    bool ended() const;
    // STILL_ACTIVE until the thread has ended.
    DWORD exitCode() const;
    // The previous suspend count.
    DWORD resume();
    // Marks the thread to end with `exitCode` at its next platform call or wait. An ended
    // thread keeps its exit code.
    void terminate(DWORD exitCode);

    // The body of the host thread.
    void run(const std::function<DWORD()>& routine);

private:
    void finish(DWORD exitCode);

    std::shared_ptr<ThreadState> state_;
    mutable std::mutex mutex_;
    InterruptibleCondition changed_;
    DWORD suspendCount_;
    bool ended_ = false;
    DWORD exitCode_ = STILL_ACTIVE_CODE;
    static constexpr DWORD STILL_ACTIVE_CODE = 0x103;
};

class Threads : public Component {
public:
    explicit Threads(Handheld& handheld);
    ~Threads() override;

    // Starts `routine` on a new emulated thread of `process` (by default the caller's). Throws
    // PlatformError(ERROR_NOT_READY) while the handheld is not running or is shutting down.
    std::shared_ptr<EmulatedThread> start(std::function<DWORD()> routine, bool suspended = false,
                                          std::shared_ptr<Process> process = nullptr);

    // Terminates every emulated thread with `exitCode` and waits until all have ended.
    void endAll(DWORD exitCode = 0);

    // Every emulated thread other than `except` has ended or waits forever.
    bool allQuiet(const ThreadState* except) const;
    // Emulated threads that have not ended yet.
    std::size_t runningCount() const;

    void powerOn() override;
    void powerOff() override;

private:
    struct Entry {
        std::shared_ptr<EmulatedThread> thread;
        std::thread host;
    };
    void joinEnded();

    Handheld& handheld_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool accepting_ = true;
};

}  // namespace pelmora::emu::kernel
