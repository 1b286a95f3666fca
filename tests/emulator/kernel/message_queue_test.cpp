// Message queues: options, reads and writes with their failures, closing and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "emulator/kernel/kernel.h"
#include "platform/kernel.h"
#include "platform/message_queue.h"
#include "support/temp_handheld.h"

namespace {

using namespace std::chrono_literals;

// Exercises message queues through the platform calls, from option checking to shutdown. The
// fixture keeps a powered-on temporary handheld and opens a reading and a writing end of one named
// queue. Most tests write on one end and read on the other from the same thread, with short or
// zero time-outs. The blocking tests park a read on a second thread, wait until the kernel is
// idle, and only then write, close or shut down. The options start zeroed, so a test changes only
// the fields it is about.
MSGQUEUEOPTIONS options(BOOL readAccess, DWORD maxMessage = 16, DWORD maxMessages = 0) {
    MSGQUEUEOPTIONS o;
    std::memset(&o, 0, sizeof o);
    o.dwSize = sizeof o;
    o.dwFlags = MSGQUEUE_NOPRECOMMIT;
    o.dwMaxMessages = maxMessages;
    o.cbMaxMessage = maxMessage;
    o.bReadAccess = readAccess;
    return o;
}

class MessageQueueTest : public ::testing::Test {
protected:
    // Both ends of one named queue.
    void openPair(DWORD maxMessage = 16, DWORD maxMessages = 0) {
        // The two ends differ only in bReadAccess; both carry the same limits.
        auto readOptions = options(TRUE, maxMessage, maxMessages);
        auto writeOptions = options(FALSE, maxMessage, maxMessages);
        reader = CreateMsgQueue(u"probe", &readOptions);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        writer = CreateMsgQueue(u"probe", &writeOptions);
        ASSERT_NE(writer, nullptr);
        // The second create gives a valid handle and still sets ERROR_ALREADY_EXISTS, which shows
        // that it joined the first queue instead of making another.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    }
    BOOL write(const char* text, DWORD timeout = 0, DWORD flags = 0) {
        // The terminator is not sent: "first" goes out as 5 bytes. An empty string would be a
        // 0-byte message, which the queue refuses.
        return WriteMsgQueue(writer, const_cast<char*>(text), DWORD(std::strlen(text)), timeout,
                             flags);
    }
    // A failed ASSERT here leaves only this helper; the calling test records the failure and goes
    // on.
    void waitIdle() { ASSERT_TRUE(pelmora::emu::kernel::kernel().waitUntilIdle(5s)); }

    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
};

TEST_F(MessageQueueTest, OptionsAreChecked) {
    // The accepted size is 20: five fields of 4 bytes each. The sizes 16 and 24 are one field
    // short and one field over.
    struct Case {
        const char* what;
        DWORD size, flags, maxMessage;
        bool accepted;
    } cases[] = {
        {"the platform's options", 20, MSGQUEUE_NOPRECOMMIT, 100, true},
        {"allow broken", 20, MSGQUEUE_ALLOW_BROKEN, 1, true},
        {"size 16", 16, 0, 100, false},
        {"size 24", 24, 0, 100, false},
        {"no message size", 20, 0, 0, false},
        {"unknown flag", 20, 0x10, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from valid options, then overwrite size and flags with the row's values.
        MSGQUEUEOPTIONS o = options(TRUE, c.maxMessage);
        o.dwSize = c.size;
        o.dwFlags = c.flags;
        SetLastError(0);
        HANDLE queue = CreateMsgQueue(nullptr, &o);
        EXPECT_EQ(queue != nullptr, c.accepted);
        if (queue) EXPECT_TRUE(CloseMsgQueue(queue));
        else EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    SetLastError(0);
    EXPECT_EQ(CreateMsgQueue(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(MessageQueueTest, MessagesArriveWholeInOrderWithTheirFlags) {
    openPair();
    ASSERT_TRUE(write("first"));
    // 14 bytes, within the default limit of 16. Both messages are queued before the first read, so
    // the reads below also prove the order.
    ASSERT_TRUE(write("second message", 0, MSGQUEUE_MSGALERT));
    char buffer[32];
    for (auto [text, flags] : {std::pair{"first", 0u}, std::pair{"second message", MSGQUEUE_MSGALERT}}) {
        // The fill makes a stray write visible: after "first", buffer[5] must still be 0xCC. The
        // buffer is larger than either message, so that index stays in range.
        std::memset(buffer, 0xCC, sizeof buffer);
        // The flags start at a value neither message has, so a read that left them unset would
        // fail the check for 0.
        DWORD bytes = 0, readFlags = 0xFFFF;
        ASSERT_TRUE(ReadMsgQueue(reader, buffer, sizeof buffer, &bytes, 0, &readFlags));
        EXPECT_EQ(bytes, std::strlen(text));
        EXPECT_EQ(std::string(buffer, bytes), text);
        EXPECT_EQ(static_cast<unsigned char>(buffer[bytes]), 0xCC) << "written past the message";
        EXPECT_EQ(readFlags, flags);
    }
}

TEST_F(MessageQueueTest, ReadAndWriteFailures) {
    // At most 8 bytes a message and one message in the queue. The 9-byte row is therefore just
    // over the limit, and the write of 7 bytes further down fills the queue.
    openPair(8, 1);
    char buffer[16];
    DWORD bytes = 0, flags = 0;
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"empty queue, no time-out", [&] { return ReadMsgQueue(reader, buffer, 16, &bytes, 0, &flags); }, ERROR_TIMEOUT},
        {"empty queue, 30 ms", [&] { return ReadMsgQueue(reader, buffer, 16, &bytes, 30, &flags); }, ERROR_TIMEOUT},
        {"read on the writing end", [&] { return ReadMsgQueue(writer, buffer, 16, &bytes, 0, &flags); }, ERROR_ACCESS_DENIED},
        {"write on the reading end", [&] { return WriteMsgQueue(reader, buffer, 4, 0, 0); }, ERROR_ACCESS_DENIED},
        {"message above cbMaxMessage", [&] { return WriteMsgQueue(writer, buffer, 9, 0, 0); }, ERROR_INSUFFICIENT_BUFFER},
        {"empty message", [&] { return WriteMsgQueue(writer, buffer, 0, 0, 0); }, ERROR_INVALID_PARAMETER},
        {"no buffer", [&] { return ReadMsgQueue(reader, nullptr, 16, &bytes, 0, &flags); }, ERROR_INVALID_PARAMETER},
        {"not a queue", [&] { return ReadMsgQueue(reinterpret_cast<HANDLE>(0x4321), buffer, 16, &bytes, 0, &flags); }, ERROR_INVALID_HANDLE},
    };
    // Each row must fail without queueing anything; a message left behind would make the later
    // write of "1234567" time out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // One message fills this queue: the next write times out.
    ASSERT_TRUE(write("1234567"));
    // Nobody reads meanwhile, so the write waits its 20 ms for room and gives up.
    EXPECT_FALSE(write("x", 20));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
}

// A buffer too small fails and keeps the message for a reader whose buffer holds it.
TEST_F(MessageQueueTest, SmallBufferKeepsTheMessage) {
    openPair();
    ASSERT_TRUE(write("0123456789"));
    char small[4];
    std::memset(small, 0xCC, sizeof small);
    DWORD bytes = 0, flags = 0;
    EXPECT_FALSE(ReadMsgQueue(reader, small, sizeof small, &bytes, 0, &flags));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The failed read reports the full length, 10, though the buffer holds 4 and nothing was
    // copied into it. A caller can size its next buffer from this.
    EXPECT_EQ(bytes, 10u);
    EXPECT_EQ(static_cast<unsigned char>(small[0]), 0xCC);
    char whole[16];
    ASSERT_TRUE(ReadMsgQueue(reader, whole, sizeof whole, &bytes, 0, &flags));
    EXPECT_EQ(std::string(whole, bytes), "0123456789");
}

// The result starts as neither TRUE nor FALSE, so 0xFFFF means that the read has not returned.
struct BlockedRead {
    DWORD result = 0xFFFF;
    DWORD error = 0;
};

// The context points to the test's own locals, so the test must keep them alive until this thread
// has ended.
DWORD WINAPI readForever(LPVOID context) {
    auto* read = static_cast<std::pair<HANDLE, BlockedRead*>*>(context);
    char buffer[16];
    DWORD bytes = 0, flags = 0;
    read->second->result = ReadMsgQueue(read->first, buffer, sizeof buffer, &bytes, INFINITE, &flags);
    // The last error belongs to the thread, so it has to be fetched here and handed over; the
    // test's thread could not see it.
    read->second->error = GetLastError();
    return 0;
}

// A blocked read wakes for a message from another thread; waiting forever counts as idle.
TEST_F(MessageQueueTest, InfiniteReadIsIdleAndWakesForAMessage) {
    openPair();
    BlockedRead blocked;
    std::pair<HANDLE, BlockedRead*> context{reader, &blocked};
    HANDLE thread = CreateThread(nullptr, 0, readForever, &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    waitIdle();
    // The kernel could also be idle because the read had returned and the thread had ended. The
    // untouched 0xFFFF tells the two apart.
    EXPECT_EQ(blocked.result, 0xFFFFu) << "the read did not wait";
    ASSERT_TRUE(write("wake"));
    // Wait for the thread to end before looking at its result.
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(blocked.result, DWORD(TRUE));
    CloseHandle(thread);
}

// Closing the queue fails a read already blocked on another thread, and the handle stays dead.
TEST_F(MessageQueueTest, CloseFailsABlockedReadAndTheHandleIsNotReused) {
    openPair();
    BlockedRead blocked;
    std::pair<HANDLE, BlockedRead*> context{reader, &blocked};
    HANDLE thread = CreateThread(nullptr, 0, readForever, &context, 0, nullptr);
    waitIdle();
    // Only the reading end is closed; the writing end stays open, and the blocked read must fail
    // all the same.
    ASSERT_TRUE(CloseMsgQueue(reader));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(blocked.result, DWORD(FALSE));
    EXPECT_EQ(blocked.error, DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(thread);

    // New queues never get the closed handle back.
    for (int i = 0; i < 50; ++i) {
        // Creating and closing 50 times would bring a recycled handle value to light, since each
        // queue is gone before the next is made.
        auto o = options(TRUE);
        HANDLE fresh = CreateMsgQueue(nullptr, &o);
        ASSERT_NE(fresh, reader);
        ASSERT_TRUE(CloseMsgQueue(fresh));
    }
    char buffer[16];
    DWORD bytes = 0, flags = 0;
    EXPECT_FALSE(ReadMsgQueue(reader, buffer, sizeof buffer, &bytes, 0, &flags));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseMsgQueue(reader));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// At shutdown a read blocked on an emulated thread returns FALSE before the thread is ended.
TEST_F(MessageQueueTest, ShutdownFailsABlockedRead) {
    openPair();
    BlockedRead blocked;
    std::pair<HANDLE, BlockedRead*> context{reader, &blocked};
    HANDLE thread = CreateThread(nullptr, 0, readForever, &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    waitIdle();
    device.handheld().shutdown();
    // The result is read straight after shutdown with no wait, so the read must have returned by
    // then. A thread unwound inside the read would leave 0xFFFF here.
    EXPECT_EQ(blocked.result, DWORD(FALSE)) << "the read was ended, not failed";
    EXPECT_EQ(blocked.error, DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
