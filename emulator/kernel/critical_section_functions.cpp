// Critical sections: a recursive lock whose wait is a termination point, so that a thread
// ended while it waits for the lock unwinds instead of blocking shutdown.
#include <memory>
#include <mutex>

#include "kernel/termination.h"
#include "platform/kernel.h"

namespace {

using pelmora::emu::kernel::InterruptibleCondition;

struct CriticalSectionLock {
    std::mutex mutex;
    InterruptibleCondition released;
    DWORD owner = 0;
    LONG depth = 0;
};

CriticalSectionLock* lockOf(LPCRITICAL_SECTION section) {
    return section ? static_cast<CriticalSectionLock*>(section->lock) : nullptr;
}

}  // namespace

PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pelmora::emu::kernel::terminationPoint();
    if (!section) return;
    section->lock = new CriticalSectionLock;  // owned by the record until DeleteCriticalSection
    section->ownerThreadId = 0;
    section->recursionCount = 0;
}

PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    std::unique_ptr<CriticalSectionLock> owned(lockOf(section));
    if (section) section->lock = nullptr;
}

PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pelmora::emu::kernel::terminationPoint();
    CriticalSectionLock* lock = lockOf(section);
    if (!lock) return;
    const DWORD self = GetCurrentThreadId();
    std::unique_lock guard(lock->mutex);
    // A thread already unwinding gets no wait: it only enters a lock that is free or its own.
    if (!lock->released.wait(guard, INFINITE,
                             [&] { return lock->owner == 0 || lock->owner == self; }))
        return;
    lock->owner = self;
    ++lock->depth;
    section->ownerThreadId = self;
    section->recursionCount = lock->depth;
}

// Never a termination point: it runs in the destructors of a thread that is being ended.
PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    CriticalSectionLock* lock = lockOf(section);
    if (!lock) return;
    std::unique_lock guard(lock->mutex);
    if (lock->owner != GetCurrentThreadId() || lock->depth == 0) return;
    if (--lock->depth == 0) {
        lock->owner = 0;
        lock->released.notifyAll();
    }
    section->ownerThreadId = lock->owner;
    section->recursionCount = lock->depth;
}
