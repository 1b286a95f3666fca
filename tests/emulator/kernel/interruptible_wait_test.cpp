// The blocking primitive other subsystems build their waits on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "emulator/kernel/kernel.h"
#include "emulator/kernel/termination.h"
#include "emulator/kernel/threads.h"
#include "platform/kernel.h"
#include "support/temp_handheld.h"

using namespace std::chrono_literals;
using namespace pelmora::emu::kernel;

namespace {

// A one-slot mailbox as a message queue would build it.
struct Mailbox {
    std::mutex mutex;
    InterruptibleCondition arrived;
    bool full = false;

    void post() {
        {
            std::lock_guard lock(mutex);
            full = true;
        }
        arrived.notifyAll();
    }
    bool take(DWORD milliseconds) {
        std::unique_lock lock(mutex);
        if (!arrived.wait(lock, milliseconds, [&] { return full; })) return false;
        full = false;
        return true;
    }
};

class InterruptibleWaitTest : public ::testing::Test {
protected:
    std::shared_ptr<EmulatedThread> start(std::function<DWORD()> body) {
        return device.handheld().get<Threads>().start(std::move(body));
    }
    pelmora::testing::TempHandheld device;
};

TEST_F(InterruptibleWaitTest, WakesForTheStateTimesOutOrEndsTheThread) {
    Mailbox mailbox;
    // Already there: no wait at all, even with no time.
    mailbox.post();
    EXPECT_TRUE(mailbox.take(0));
    EXPECT_FALSE(mailbox.take(0));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(mailbox.take(40));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 40ms);

    std::atomic<int> taken{0};
    auto consumer = start([&]() -> DWORD {
        while (mailbox.take(INFINITE)) ++taken;
        return 0;
    });
    for (int i = 1; i <= 3; ++i) {
        mailbox.post();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (taken < i && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(taken.load(), i);
    }
    consumer->terminate(12);
    EXPECT_EQ(consumer->wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(consumer->exitCode(), 12u);
}

// A notified waiter counts as running from the notification on, before it has even woken, so
// that waitUntilIdle cannot slip in between.
TEST_F(InterruptibleWaitTest, ANotifiedWaiterIsNotIdle) {
    Mailbox mailbox;
    std::atomic<bool> release{false};
    auto consumer = start([&]() -> DWORD {
        mailbox.take(INFINITE);
        while (!release) {
        }  // busy, without a platform call
        return 0;
    });
    ASSERT_TRUE(kernel().waitUntilIdle(5s));
    mailbox.post();
    EXPECT_FALSE(kernel().idle());
    release = true;
    EXPECT_EQ(consumer->wait(5000), WAIT_OBJECT_0);
    EXPECT_TRUE(kernel().idle());
}

// A waiter woken for a state that is not there yet goes back to waiting, and is idle again.
TEST_F(InterruptibleWaitTest, AWaiterWokenForNothingIsIdleAgain) {
    Mailbox mailbox;
    auto consumer = start([&]() -> DWORD { return mailbox.take(INFINITE); });
    ASSERT_TRUE(kernel().waitUntilIdle(5s));
    mailbox.arrived.notifyAll();  // nothing posted
    EXPECT_TRUE(kernel().waitUntilIdle(5s));
    EXPECT_EQ(consumer->exitCode(), STILL_ACTIVE);
    mailbox.post();
    EXPECT_EQ(consumer->wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(consumer->exitCode(), 1u);
}

TEST_F(InterruptibleWaitTest, TimedWaitIsPendingActivity) {
    Mailbox mailbox;
    auto consumer = start([&]() -> DWORD { return mailbox.take(60000); });
    EXPECT_FALSE(kernel().waitUntilIdle(100ms));
    mailbox.post();
    EXPECT_EQ(consumer->wait(5000), WAIT_OBJECT_0);
    EXPECT_TRUE(kernel().waitUntilIdle(1s));
}

}  // namespace
