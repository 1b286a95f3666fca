/*
 * Binds one ThreadState to each thread through a thread_local pointer and counts activity changes
 * in one atomic shared by all threads. Emulated threads bind theirs explicitly, and current()
 * makes one for any thread that has none.
 */
#include "thread_state.h"

#include "process.h"

namespace pelmora::emu::kernel {

namespace {
std::atomic<DWORD> lastThreadId{0x100};
std::atomic<std::uint64_t> generation{0};
thread_local std::shared_ptr<ThreadState> boundState;
}  // namespace

// fetch_add returns the old value, so the first id is 0x100 + 4 = 0x104.
DWORD nextThreadId() { return lastThreadId.fetch_add(4) + 4; }

std::uint64_t activityGeneration() { return generation.load(); }

bool ThreadState::requestTermination(DWORD exitCode) {
    // The exchange lets exactly one caller through, so a later request cannot replace the code.
    if (terminationClaimed_.exchange(true)) return false;
    // The code is stored before the request, so that whoever sees the request sees the code.
    terminationCode_.store(exitCode);
    stop_.request_stop();
    generation.fetch_add(1);
    return true;
}

void ThreadState::setActivity(Activity activity) {
    activity_.store(activity);
    generation.fetch_add(1);
}

std::shared_ptr<Process> ThreadState::process() const {
    std::lock_guard lock(processMutex_);
    return process_;
}

void ThreadState::setProcess(std::shared_ptr<Process> process) {
    std::lock_guard lock(processMutex_);
    process_ = std::move(process);
}

ThreadState& ThreadState::current() {
    // Reached without a bound state, the thread counts as a host thread, hence false for emulated.
    if (!boundState) boundState = std::make_shared<ThreadState>(nextThreadId(), false);
    return *boundState;
}

std::shared_ptr<ThreadState> ThreadState::currentShared() {
    current();
    return boundState;
}

ThreadState* ThreadState::currentOrNull() { return boundState.get(); }

void ThreadState::bindCurrent(std::shared_ptr<ThreadState> state) { boundState = std::move(state); }

}  // namespace pelmora::emu::kernel
