/*
 * Puts the platform's thread calls on top of Threads and EmulatedThread. CreateThread has Threads
 * start the routine and files the result in the kernel's handle table, where the calls that take a
 * handle look it up again. Those calls do their work inside platformCall, each handing it its own
 * failure value, while GetCurrentThreadId and ExitThread have no failure to report and pass the
 * termination point themselves.
 */
#include "kernel.h"
#include "platform/kernel.h"
#include "platform_call.h"
#include "threads.h"

using namespace pelmora::emu::kernel;

namespace {
std::shared_ptr<EmulatedThread> findThread(HANDLE handle) {
    auto thread = kernel().handles().find<EmulatedThread>(handle);
    if (!thread) throw PlatformError(ERROR_INVALID_HANDLE);
    return thread;
}
}  // namespace

PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start,
                                 LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    return platformCall<HANDLE>(nullptr, [&] {
        if (!start) throw PlatformError(ERROR_INVALID_PARAMETER);
        Kernel& theKernel = kernel();
        auto thread = pelmora::emu::Handheld::current().get<Threads>().start(
            [start, parameter] { return start(parameter); }, creationFlags & CREATE_SUSPENDED);
        HANDLE handle = theKernel.handles().add(thread);
        if (threadId) *threadId = thread->id();
        return handle;
    });
}

PLATFORM_API BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
    return platformCall<BOOL>(FALSE, [&] {
        auto target = findThread(thread);
        // Compares state addresses, and asks currentOrNull so that a host thread is not given a
        // state merely to be compared.
        if (&target->state() == ThreadState::currentOrNull()) unwindCurrentThread(exitCode);
        target->terminate(exitCode);
        return TRUE;
    });
}

PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    return platformCall<BOOL>(FALSE, [&] {
        auto target = findThread(thread);
        if (!exitCode) throw PlatformError(ERROR_INVALID_PARAMETER);
        *exitCode = target->exitCode();
        return TRUE;
    });
}

PLATFORM_API DWORD ResumeThread(HANDLE thread) {
    // Failure needs a value of its own, since 0 is a valid answer: the thread was not suspended.
    return platformCall<DWORD>(0xFFFFFFFFu, [&] { return findThread(thread)->resume(); });
}

PLATFORM_API DWORD GetCurrentThreadId(void) {
    terminationPoint();
    return ThreadState::current().id();
}

PLATFORM_API void ExitThread(DWORD exitCode) {
    terminationPoint();
    unwindCurrentThread(exitCode);
}
