// What the kernel knows of one thread that calls platform functions: its id, whether it has
// been asked to end, and what it is doing now (for idle detection).
//
// Threads made by CreateThread (emulated threads) get theirs when they start; any other host
// thread (a test's main thread, a front end's thread) gets one the first time it needs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "platform/base.h"

namespace pelmora::emu::kernel {

class Process;

enum class Activity : int {
    running,
    waitingWithTimeout,  // a timed wait or Sleep: something will happen by itself
    waitingForever,      // an INFINITE wait: only another thread or the user can wake it
    ended,
};

class ThreadState {
public:
    ThreadState(DWORD id, bool emulated) : id_(id), emulated_(emulated) {}
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;

    DWORD id() const { return id_; }
    // Made by CreateThread (or Threads::start), as opposed to a host thread.
    bool emulated() const { return emulated_; }

    // Asks the thread to end with `exitCode`. False when that was asked before: the first
    // code stays.
    bool requestTermination(DWORD exitCode);
    bool terminationRequested() const { return stop_.stop_requested(); }
    DWORD terminationCode() const { return terminationCode_.load(); }
    std::stop_token stopToken() const { return stop_.get_token(); }

    // Set once the thread has begun to unwind: from then on no termination point throws again,
    // so that destructors may call platform functions while the stack unwinds.
    bool unwinding() const { return unwinding_.load(); }
    void beginUnwinding() { unwinding_.store(true); }

    Activity activity() const { return activity_.load(); }
    void setActivity(Activity activity);

    // The process the thread belongs to; null for a host thread outside every process.
    std::shared_ptr<Process> process() const;
    void setProcess(std::shared_ptr<Process> process);

    // The calling thread's state, made for a host thread on first use.
    static ThreadState& current();
    // The same, shared, for whoever must look at the thread's activity after it has ended.
    static std::shared_ptr<ThreadState> currentShared();
    // Null for a host thread that has not needed one yet.
    static ThreadState* currentOrNull();
    // Binds `state` to the calling thread; done by an emulated thread as it starts.
    static void bindCurrent(std::shared_ptr<ThreadState> state);

private:
    const DWORD id_;
    const bool emulated_;
    std::stop_source stop_;
    std::atomic<bool> terminationClaimed_{false};
    std::atomic<DWORD> terminationCode_{0};
    std::atomic<bool> unwinding_{false};
    std::atomic<Activity> activity_{Activity::running};
    mutable std::mutex processMutex_;
    std::shared_ptr<Process> process_;
};

// Unique, non-zero thread identifiers for the whole process.
DWORD nextThreadId();

// Changes whenever any thread starts or stops waiting; lets an observer see that nothing moved
// between two looks.
std::uint64_t activityGeneration();

}  // namespace pelmora::emu::kernel
