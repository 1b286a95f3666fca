/*
 * Holds the calls that wait or tell the time. WaitForSingleObject leaves the waiting to the object
 * behind the handle, while Sleep waits on a condition of its own that nobody signals.
 */
#include <thread>

#include "kernel.h"
#include "platform/kernel.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;

PLATFORM_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return platformCall<DWORD>(WAIT_FAILED, [&] {
        auto object = kernel().handles().find(handle);
        if (!object) throw PlatformError(ERROR_INVALID_HANDLE);
        return object->wait(milliseconds);
    });
}

PLATFORM_API void Sleep(DWORD milliseconds) {
    terminationPoint();
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex mutex;
    InterruptibleCondition never;
    std::unique_lock lock(mutex);
    // The predicate is never true, so only the timeout or an interruption ends the wait.
    never.wait(lock, milliseconds, [] { return false; });
}

PLATFORM_API DWORD GetTickCount(void) {
    terminationPoint();
    if (auto* handheld = pelmora::emu::Handheld::currentOrNull())
        return handheld->get<Kernel>().tickCount();
    // Without a handheld, time counts from the first such call and wraps after 2^32 ms, about 49.7
    // days.
    static const auto processStart = std::chrono::steady_clock::now();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - processStart)
                                  .count());
}
