// Threads, waits and termination of the emulated kernel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "emulator/kernel/kernel.h"
#include "emulator/kernel/threads.h"
#include "platform/kernel.h"
#include "support/temp_handheld.h"

using namespace std::chrono_literals;
using pelmora::emu::kernel::kernel;
using pelmora::emu::kernel::Threads;

namespace {

// Stored as the last error before a call, so a call that fails without setting an error leaves
// this value and the comparison after it fails.
constexpr DWORD canaryError = 0xDEADBEEF;

// Records that a destructor ran, i.e. that a stack was unwound rather than abandoned.
struct Released {
    // Not owned. The flag must outlive the thread's stack, because it is written while that stack
    // unwinds.
    std::atomic<bool>* flag;
    ~Released() { flag->store(true); }
};

// Runs any callable on an emulated thread. The inner lambda captures nothing, so it converts to a
// plain thread routine, and the callable travels as the routine's parameter. Only its address is
// passed, so the body and all it captures must live until the thread has ended.
template <class F>
HANDLE startThread(F& body, DWORD flags = 0, DWORD* id = nullptr) {
    auto routine = [](LPVOID parameter) -> DWORD { return (*static_cast<F*>(parameter))(); };
    return CreateThread(nullptr, 0, routine, &body, flags, id);
}

// Polls about once a millisecond until the condition holds or the limit has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last look after the deadline, so a condition that became true during the final sleep
    // still counts.
    return condition();
}

DWORD exitCodeOf(HANDLE thread) {
    // A preset that no test expects as an exit code, so a call that reports success without
    // writing the code is noticed.
    DWORD code = 0xCCCCCCCC;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

class ThreadsTest : public ::testing::Test {
protected:
    // GoogleTest builds a fixture object for each test, so each test starts with its own device
    // and no threads from the test before.
    pelmora::testing::TempHandheld device;
};

TEST_F(ThreadsTest, RoutineRunsWithItsParameterAndItsResultIsTheExitCode) {
    std::atomic<bool> release{false};
    std::atomic<DWORD> idInside{0};
    // The loop holds the thread open until the test sets the flag. Without it the thread could end
    // before the checks for a running thread are made.
    auto body = [&]() -> DWORD {
        idInside = GetCurrentThreadId();
        while (!release) Sleep(1);
        return 42;
    };
    DWORD id = 0;
    HANDLE thread = startThread(body, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    // The thread may not have run yet when CreateThread returns, so its own view of its id is
    // awaited before the two are compared.
    ASSERT_TRUE(eventually([&] { return idInside != 0; }));
    EXPECT_EQ(idInside.load(), id);

    EXPECT_EQ(exitCodeOf(thread), STILL_ACTIVE);
    // A zero time-out only asks for the state and returns at once. It cannot succeed here, because
    // release is still false.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    release = true;
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 42u);
    // An ended thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(ThreadsTest, WaitTimesOutAfterItsTimeAndNotBefore) {
    auto body = []() -> DWORD {
        Sleep(INFINITE);
        return 0;
    };
    HANDLE thread = startThread(body);
    // Taken before the wait begins, so the measured span covers the whole wait and cannot come out
    // shorter than it. Only the lower bound is checked, as a loaded machine may add any delay on
    // top.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(thread, 60), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);
    // The body never returns by itself, so the thread has to be terminated, and the wait after it
    // confirms that it is gone before the test returns.
    EXPECT_TRUE(TerminateThread(thread, 0));
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
}

TEST_F(ThreadsTest, SuspendedThreadRunsOnlyWhenResumed) {
    std::atomic<bool> ran{false};
    auto body = [&]() -> DWORD {
        ran = true;
        return 5;
    };
    HANDLE thread = startThread(body, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // Gives a thread that wrongly started 50 ms to show itself, either by ending or by setting the
    // flag.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    EXPECT_EQ(exitCodeOf(thread), STILL_ACTIVE);
    EXPECT_EQ(ResumeThread(thread), 1u);  // the previous suspend count
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(exitCodeOf(thread), 5u);
    // An ended thread has no suspend count left, so the result is 0. That is a success and differs
    // from the 0xFFFFFFFF that a refused handle gives.
    EXPECT_EQ(ResumeThread(thread), 0u);
}

TEST_F(ThreadsTest, ThreadsRunAtOnceAndHaveDistinctIds) {
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    auto body = [&]() -> DWORD {
        // Counts arrivals. Each thread then stays in its loop, so the count reaches 8 only if all
        // eight are alive together; threads run one after another would stop at 1.
        ++started;
        while (!release) Sleep(1);
        return 0;
    };
    std::vector<HANDLE> threads;
    std::vector<DWORD> ids;
    for (int i = 0; i < 8; ++i) {
        DWORD id = 0;
        threads.push_back(startThread(body, 0, &id));
        ids.push_back(id);
    }
    // All run at the same time: none of them returns before all have started.
    EXPECT_TRUE(eventually([&] { return started == 8; }));
    release = true;
    for (HANDLE thread : threads) EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // Sorting puts equal ids side by side, where adjacent_find sees them. It returns the end when
    // no two neighbours are equal, for example for 3, 5, 9 but not for 3, 5, 5.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
}

TEST_F(ThreadsTest, HandlesThatAreNotThreadsAreRefused) {
    auto body = []() -> DWORD { return 0; };
    // A handle that was really issued and then closed, so its value is plausible and only the
    // closing makes it invalid.
    HANDLE closed = startThread(body);
    ASSERT_TRUE(CloseHandle(closed));
    const struct {
        const char* what;
        HANDLE handle;
    } cases[] = {
        {"null", nullptr},
        {"never issued", reinterpret_cast<HANDLE>(0x7777)},
        {"closed", closed},
        {"invalid handle value", INVALID_HANDLE_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The canary is stored again before each call. Otherwise the ERROR_INVALID_HANDLE left by
        // one call would satisfy the check of the next.
        SetLastError(canaryError);
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(canaryError);
        DWORD code = 0xCCCCCCCC;
        EXPECT_FALSE(GetExitCodeThread(c.handle, &code));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        // A refused call must leave the caller's variable as it was.
        EXPECT_EQ(code, 0xCCCCCCCCu);
        SetLastError(canaryError);
        EXPECT_FALSE(TerminateThread(c.handle, 1));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(canaryError);
        // ResumeThread signals failure with all bits set, because 0 is a valid previous count.
        EXPECT_EQ(ResumeThread(c.handle), 0xFFFFFFFFu);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(canaryError);
        EXPECT_FALSE(CloseHandle(c.handle));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
}

TEST_F(ThreadsTest, CreateThreadWithoutARoutineFails) {
    SetLastError(canaryError);
    // Preset so that the last check can tell that a refused creation writes no id.
    DWORD id = 0xCCCCCCCC;
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, &id), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(id, 0xCCCCCCCCu);
}

TEST_F(ThreadsTest, ClosingTheHandleLeavesTheThreadRunning) {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    auto body = [&]() -> DWORD {
        while (!release) Sleep(1);
        finished = true;
        return 0;
    };
    HANDLE thread = startThread(body);
    ASSERT_TRUE(CloseHandle(thread));
    // Time for the thread to end if closing its handle were to stop or release it. The flag
    // finished can become true only after release is set.
    Sleep(20);
    EXPECT_FALSE(finished);
    release = true;
    // With the handle closed there is nothing left to wait on, so the thread's own flag is polled
    // instead.
    EXPECT_TRUE(eventually([&] { return finished.load(); }));
}

// A terminated thread that is blocked in any wait wakes at once, unwinds (its destructors run)
// and ends with the code it was terminated with.
TEST_F(ThreadsTest, TerminatedThreadBlockedInAWaitUnwinds) {
    auto never = []() -> DWORD {
        Sleep(INFINITE);
        return 0;
    };
    // The object the waiting cases block on. It must not end while they run, or their waits would
    // return normally and set returned.
    HANDLE neverEnding = startThread(never);
    const struct {
        const char* what;
        std::function<void()> block;
    } cases[] = {
        {"Sleep(INFINITE)", [] { Sleep(INFINITE); }},
        {"long Sleep", [] { Sleep(600000); }},
        {"WaitForSingleObject(INFINITE)",
         [&] { WaitForSingleObject(neverEnding, INFINITE); }},
        {"WaitForSingleObject with a time-out",
         [&] { WaitForSingleObject(neverEnding, 600000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> released{false};
        std::atomic<bool> returned{false};
        // Set just before the blocking call, so it proves only that the thread is about to wait.
        // The short sleep after it gives the thread time to get into the wait.
        std::atomic<bool> blocking{false};
        auto body = [&]() -> DWORD {
            // Built before the wait, so its destructor runs only if the wait is left by unwinding
            // or by a normal return. The flag returned tells the two apart.
            Released guard{&released};
            blocking = true;
            c.block();
            returned = true;  // must never get here
            return 1;
        };
        HANDLE thread = startThread(body);
        ASSERT_TRUE(eventually([&] { return blocking.load(); }));
        Sleep(20);  // well inside the wait by now
        const auto terminated = std::chrono::steady_clock::now();
        EXPECT_TRUE(TerminateThread(thread, 77));
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        // The finite waits last 600000 ms, which is ten minutes. Ending within 2 s therefore shows
        // that the termination woke the thread and not the end of its wait.
        EXPECT_LT(std::chrono::steady_clock::now() - terminated, 2s);
        // Read straight after the wait, so the thread may become signalled only once its
        // destructors have run.
        EXPECT_TRUE(released);
        EXPECT_FALSE(returned);
        EXPECT_EQ(exitCodeOf(thread), 77u);
        CloseHandle(thread);
    }
    // Ended last, because the two waiting cases use it up to the end of the loop.
    TerminateThread(neverEnding, 0);
}

TEST_F(ThreadsTest, TerminatedSuspendedThreadNeverRuns) {
    std::atomic<bool> ran{false};
    auto body = [&]() -> DWORD {
        ran = true;
        return 0;
    };
    HANDLE thread = startThread(body, CREATE_SUSPENDED);
    // No ResumeThread comes before or after this, so the termination alone must bring the
    // suspended thread to its end.
    EXPECT_TRUE(TerminateThread(thread, 9));
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(exitCodeOf(thread), 9u);
}

TEST_F(ThreadsTest, BusyThreadEndsAtItsNextPlatformCall) {
    std::atomic<bool> released{false};
    // The test's own signal to leave the loop, set some time after TerminateThread was called. The
    // gap between the two is where the thread is seen to be still running.
    std::atomic<bool> terminated{false};
    std::atomic<bool> reachedCall{false};
    std::atomic<bool> entered{false};
    auto body = [&]() -> DWORD {
        Released guard{&released};
        entered = true;
        while (!terminated) {
        }  // no platform call: cannot be ended here
        // Set before the platform call and cleared after it. If it is still true at the end, the
        // thread entered GetTickCount and never came back from it.
        reachedCall = true;
        GetTickCount();
        reachedCall = false;  // must never get here
        return 1;
    };
    HANDLE thread = startThread(body);
    // Terminated only once it spins: a thread terminated before it runs never reaches its call.
    while (!entered) Sleep(1);
    EXPECT_TRUE(TerminateThread(thread, 3));
    // TerminateThread has already returned TRUE, yet it only leaves a request. The thread counts
    // as active, with STILL_ACTIVE as its code, until it makes a platform call or returns.
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);  // still spinning
    EXPECT_EQ(exitCodeOf(thread), STILL_ACTIVE);
    terminated = true;
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(reachedCall);
    EXPECT_TRUE(released);
    EXPECT_EQ(exitCodeOf(thread), 3u);
}

TEST_F(ThreadsTest, TerminationCodeWinsOverAReturnWithoutAPlatformCall) {
    std::atomic<bool> go{false};
    std::atomic<bool> entered{false};
    auto body = [&]() -> DWORD {
        entered = true;
        while (!go) {
        }
        // The body makes no platform call at all, so the thread ends by this return. The pending
        // termination still decides the code: 8 is reported and 1234 is dropped.
        return 1234;
    };
    HANDLE thread = startThread(body);
    while (!entered) Sleep(1);
    EXPECT_TRUE(TerminateThread(thread, 8));
    go = true;
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 8u);
}

TEST_F(ThreadsTest, TerminatingAnEndedThreadKeepsItsExitCode) {
    auto body = []() -> DWORD { return 6; };
    HANDLE thread = startThread(body);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // The call succeeds on an ended thread but changes nothing: the exit code stays 6 and does not
    // become 0.
    EXPECT_TRUE(TerminateThread(thread, 0));
    EXPECT_EQ(exitCodeOf(thread), 6u);
}

TEST_F(ThreadsTest, SecondTerminationKeepsTheFirstCode) {
    std::atomic<bool> released{false};
    // The thread cannot end while it spins without platform calls, so both requests land first.
    std::atomic<bool> go{false};
    std::atomic<bool> entered{false};
    auto spinning = [&]() -> DWORD {
        Released guard{&released};
        entered = true;
        while (!go) {
        }
        // The first platform call after both requests. The thread ends here with 11, the code of
        // the first one, and 22 is ignored.
        Sleep(INFINITE);
        return 0;
    };
    HANDLE thread = startThread(spinning);
    while (!entered) Sleep(1);
    EXPECT_TRUE(TerminateThread(thread, 11));
    EXPECT_TRUE(TerminateThread(thread, 22));
    go = true;
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(thread), 11u);
    EXPECT_TRUE(released);
}

TEST_F(ThreadsTest, ThreadCanEndItself) {
    for (bool useTerminate : {false, true}) {
        SCOPED_TRACE(useTerminate ? "TerminateThread of itself" : "ExitThread");
        std::atomic<bool> released{false};
        std::atomic<bool> returned{false};
        // The body needs its own handle, which exists only once startThread has returned. It is
        // therefore handed over through this atomic, and the body polls until it is no longer
        // null.
        std::atomic<HANDLE> self{nullptr};
        auto body = [&]() -> DWORD {
            Released guard{&released};
            if (useTerminate) {
                while (!self) Sleep(1);
                TerminateThread(self, 31);
            } else {
                ExitThread(31);
            }
            returned = true;
            return 1;
        };
        HANDLE thread = startThread(body);
        self = thread;
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        // Both ways of ending itself must unwind the stack, so the guard's destructor runs
        // although neither call returns to the body.
        EXPECT_TRUE(released);
        EXPECT_FALSE(returned);
        EXPECT_EQ(exitCodeOf(thread), 31u);
    }
}

// Destructors that run while a terminated thread unwinds may call platform functions, waits
// included, without ending the process: they return at once instead of blocking.
TEST_F(ThreadsTest, PlatformCallsWhileUnwindingDoNotThrowAgain) {
    std::atomic<bool> cleanedUp{false};
    struct CleansUp {
        std::atomic<bool>* done;
        ~CleansUp() {
            // The value has to survive the two calls that follow, so they must leave the last
            // error alone even while the thread is ending.
            SetLastError(5);
            Sleep(INFINITE);  // must not block an ending thread
            GetTickCount();
            // True only if the destructor got past the infinite Sleep and the last error is still
            // 5, so one flag covers both rules.
            done->store(GetLastError() == 5);
        }
    };
    auto body = [&]() -> DWORD {
        CleansUp cleanUp{&cleanedUp};
        Sleep(INFINITE);
        return 0;
    };
    HANDLE thread = startThread(body);
    // Lets the thread build its guard and enter the wait. Terminated before that, it would have no
    // destructor to run.
    Sleep(20);
    EXPECT_TRUE(TerminateThread(thread, 4));
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(cleanedUp);
    EXPECT_EQ(exitCodeOf(thread), 4u);
}

TEST_F(ThreadsTest, HostThreadsCanCallPlatformFunctions) {
    // Plain variables suffice here: the host thread writes them and the test reads them only after
    // join, which orders the two.
    DWORD hostId = 0;
    DWORD childExit = 0;
    // This thread was not made by CreateThread, yet it must get an id of its own and be able to
    // sleep, start threads and wait for them.
    std::thread host([&] {
        hostId = GetCurrentThreadId();
        Sleep(5);
        auto body = []() -> DWORD { return 17; };
        HANDLE child = startThread(body);
        // The code is fetched only after a successful wait. If the wait fails, childExit stays 0
        // and the comparison with 17 reports it.
        if (WaitForSingleObject(child, 5000) == WAIT_OBJECT_0) GetExitCodeThread(child, &childExit);
        CloseHandle(child);
    });
    host.join();
    EXPECT_NE(hostId, 0u);
    EXPECT_NE(hostId, GetCurrentThreadId());
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    EXPECT_EQ(childExit, 17u);
}

TEST_F(ThreadsTest, ShutdownEndsEveryThreadAndUnwindsIt) {
    std::atomic<int> released{0};
    struct Counts {
        std::atomic<int>* count;
        ~Counts() { ++*count; }
    };
    auto sleeper = [&]() -> DWORD {
        Counts guard{&released};
        Sleep(INFINITE);
        return 0;
    };
    auto poller = [&]() -> DWORD {
        Counts guard{&released};
        // Never returns by itself, so shutdown must end it at one of its many short sleeps, while
        // the other thread is ended inside a single endless one.
        for (;;) Sleep(1);
    };
    HANDLE first = startThread(sleeper);
    HANDLE second = startThread(poller);
    HANDLE suspended = startThread(sleeper, CREATE_SUSPENDED);
    ASSERT_TRUE(first && second && suspended);
    Sleep(20);
    device.handheld().shutdown();
    // Read without any wait, so shutdown must return only after the running threads have unwound.
    EXPECT_EQ(released.load(), 2);  // the suspended one never started
    EXPECT_EQ(device.handheld().get<Threads>().runningCount(), 0u);

    // Nothing is left after the next boot: the old handles are gone, and new threads run.
    device.handheld().boot();
    SetLastError(canaryError);
    // A handle from before the shutdown must not come to mean a thread of the new boot, so it is
    // tested before a new thread is made.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    auto body = []() -> DWORD { return 2; };
    HANDLE fresh = startThread(body);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(WaitForSingleObject(fresh, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(fresh), 2u);
}

TEST(ThreadsPowerTest, NoThreadStartsWhileTheHandheldIsOff) {
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off);
    auto body = [](LPVOID) -> DWORD { return 0; };
    SetLastError(canaryError);
    EXPECT_EQ(CreateThread(nullptr, 0, body, nullptr, 0, nullptr), nullptr);
    // The routine is valid, so the refusal comes from the power state alone. A missing routine
    // gives ERROR_INVALID_PARAMETER instead.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
}

TEST(ThreadsPowerTest, ClosingTheHandheldEndsItsThreads) {
    // Declared outside the block because it is written while the device closes at the closing
    // brace and read after that.
    std::atomic<bool> released{false};
    {
        pelmora::testing::TempHandheld device;
        std::atomic<bool> waiting{false};
        auto body = [&]() -> DWORD {
            Released guard{&released};
            waiting = true;
            Sleep(INFINITE);
            return 0;
        };
        ASSERT_NE(startThread(body), nullptr);
        // Closed once the thread is in its wait: one closed before it runs never starts at all.
        while (!waiting) Sleep(1);
    }
    EXPECT_TRUE(released);
}

TEST_F(ThreadsTest, IdleMeansEveryThreadWaitsForeverAndNothingIsPending) {
    auto& theKernel = kernel();
    // No thread has been started yet, so there is nothing to wait for.
    EXPECT_TRUE(theKernel.waitUntilIdle(1s));

    std::atomic<bool> stopPolling{false};
    auto poller = [&]() -> DWORD {
        while (!stopPolling) Sleep(5);  // a Sleep with a time-out is pending activity
        Sleep(INFINITE);
        return 0;
    };
    HANDLE polling = startThread(poller);
    EXPECT_FALSE(theKernel.waitUntilIdle(100ms));
    stopPolling = true;
    // The poller has left its loop for the endless Sleep. It stays there for the rest of the test
    // and must not count as activity in the checks below.
    EXPECT_TRUE(theKernel.waitUntilIdle(2s));

    // A thread that waits forever on another that is working is not idle until both wait.
    std::atomic<bool> release{false};
    auto worker = [&]() -> DWORD {
        while (!release) Sleep(2);
        return 0;
    };
    HANDLE working = startThread(worker);
    auto waiter = [&]() -> DWORD { return WaitForSingleObject(working, INFINITE); };
    HANDLE waiting = startThread(waiter);
    EXPECT_FALSE(theKernel.waitUntilIdle(100ms));
    release = true;
    // Once released, the worker ends, which signals its handle and lets the waiter return. Ended
    // threads do not count, and the poller sleeps forever, so the kernel becomes idle.
    EXPECT_TRUE(theKernel.waitUntilIdle(2s));
    // The waiter returns the result of its own wait. WAIT_OBJECT_0 is 0 and STILL_ACTIVE is 259,
    // so this also shows that the waiter has ended.
    EXPECT_EQ(exitCodeOf(waiting), WAIT_OBJECT_0);

    {
        // Keeps the kernel busy for as long as the object lives. It must be held in a variable,
        // since a discarded result would end the activity at once.
        auto activity = theKernel.beginActivity();
        EXPECT_FALSE(theKernel.idle());
        EXPECT_FALSE(theKernel.waitUntilIdle(30ms));
    }
    EXPECT_TRUE(theKernel.idle());

    std::atomic<bool> pending{true};
    {
        // The check is asked anew at each query, so changing the variable changes the answer
        // without another registration. The variable is declared outside the block and so outlives
        // the registration that refers to it.
        auto registration = theKernel.idleMonitor().addPendingCheck([&] { return pending.load(); });
        EXPECT_FALSE(theKernel.idle());
        pending = false;
        EXPECT_TRUE(theKernel.idle());
        pending = true;
        EXPECT_FALSE(theKernel.idle());
    }
    EXPECT_TRUE(theKernel.idle());  // the check went with its registration
    TerminateThread(polling, 0);
}

}  // namespace
