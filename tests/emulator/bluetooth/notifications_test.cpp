// Stack notifications into message queues: classes, the record's layout, stopping.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/bluetooth/bluetooth_stack.h"
#include "platform/bluetooth.h"
#include "platform/kernel.h"
#include "platform/message_queue.h"
#include "support/temp_handheld.h"

namespace {

using pelmora::emu::bluetooth::BluetoothStack;
using pelmora::emu::bluetooth::eventClassOf;

// Low 32 bits 0xab34cd56, upper 16 bits 0x0012. RecordCarriesTheAddressAtByte16 expects exactly
// these two halves, so a new value here needs new expectations there.
constexpr BT_ADDR device = 0x0012ab34cd56ull;

// Creates the read end of an unnamed queue: 0 sets no limit on the number of messages, and 100
// bytes a message leaves room for the 72-byte record.
HANDLE readQueue() {
    MSGQUEUEOPTIONS o{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 100, TRUE};
    return CreateMsgQueue(nullptr, &o);
}

// Reads one record without waiting; false when there is none.
bool readEvent(HANDLE queue, BTEVENT& event, DWORD& bytes) {
    // The 0xCC fill keeps a field the read did not write from passing for the value of an earlier
    // event.
    std::memset(&event, 0xCC, sizeof event);
    DWORD flags = 0;
    // A timeout of 0 makes an empty queue fail at once instead of blocking the test.
    return ReadMsgQueue(queue, &event, sizeof event, &bytes, 0, &flags);
}

class NotificationTest : public ::testing::Test {
protected:
    // Asks for the current stack at each call. device_ is a member, so the handheld is there
    // before a test body starts and until it ends.
    BluetoothStack& stack() { return BluetoothStack::current(); }
    pelmora::testing::TempHandheld device_{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

TEST_F(NotificationTest, EventIdsBelongToTheirClasses) {
    // The last two ids, 42 and 999, belong to no class and must give 0.
    const std::pair<DWORD, DWORD> cases[] = {
        {BTE_CONNECTION, BTE_CLASS_CONNECTIONS},  {BTE_DISCONNECTION, BTE_CLASS_CONNECTIONS},
        {BTE_ROLE_SWITCH, BTE_CLASS_CONNECTIONS}, {BTE_MODE_CHANGE, BTE_CLASS_CONNECTIONS},
        {BTE_PAGE_TIMEOUT, BTE_CLASS_CONNECTIONS}, {BTE_KEY_NOTIFY, BTE_CLASS_PAIRING},
        {BTE_KEY_REVOKED, BTE_CLASS_PAIRING},     {BTE_LOCAL_NAME, BTE_CLASS_DEVICE},
        {BTE_COD, BTE_CLASS_DEVICE},              {BTE_STACK_UP, BTE_CLASS_STACK},
        {BTE_STACK_DOWN, BTE_CLASS_STACK},        {42, 0},
        {999, 0},
    };
    for (auto [id, eventClass] : cases) EXPECT_EQ(eventClassOf(id), eventClass) << id;
}

// Each event reaches every queue registered for its class and no other.
TEST_F(NotificationTest, EachEventGoesToEveryQueueOfItsClass) {
    HANDLE all = readQueue(), connections = readQueue(), pairing = readQueue();
    ASSERT_NE(RequestBluetoothNotifications(0xFFFF, all), nullptr);
    ASSERT_NE(RequestBluetoothNotifications(BTE_CLASS_CONNECTIONS, connections), nullptr);
    ASSERT_NE(RequestBluetoothNotifications(BTE_CLASS_PAIRING, pairing), nullptr);

    // Two queues take it: the one registered for 0xFFFF and the one for connections. The key event
    // likewise counts `all` and `pairing`.
    EXPECT_EQ(stack().injectEvent(BTE_ROLE_SWITCH, device), 2u);
    EXPECT_EQ(stack().injectEvent(BTE_KEY_NOTIFY, device), 2u);
    // Its class is 0, which shares no bit with a mask, so even the 0xFFFF queue is passed over.
    EXPECT_EQ(stack().injectEvent(42, device), 0u);

    BTEVENT event;
    DWORD bytes = 0;
    // The ids are written as numbers to pin their values as well as the routing. `all` must hold
    // 102 before 200, the order of injection.
    for (auto [queue, ids] : {std::pair{all, std::vector<DWORD>{102, 200}},
                              std::pair{connections, std::vector<DWORD>{102}},
                              std::pair{pairing, std::vector<DWORD>{200}}}) {
        for (DWORD id : ids) {
            ASSERT_TRUE(readEvent(queue, event, bytes));
            EXPECT_EQ(bytes, 72u);
            EXPECT_EQ(event.dwEventId, id);
        }
        // One read past the expected ids shows that the queue holds nothing more.
        EXPECT_FALSE(readEvent(queue, event, bytes)) << "an event of another class arrived";
    }
}

// The address lies at byte 16 of the record: the SAP, then the half whose low 16 bits are the NAP.
TEST_F(NotificationTest, RecordCarriesTheAddressAtByte16) {
    HANDLE queue = readQueue();
    ASSERT_NE(RequestBluetoothNotifications(0xFFFF, queue), nullptr);
    // Two connection events and a pairing event: the address must lie at the same offset in both
    // classes.
    for (DWORD id : {BTE_ROLE_SWITCH, BTE_MODE_CHANGE, BTE_KEY_NOTIFY}) {
        SCOPED_TRACE(id);
        stack().injectEvent(id, device);
        // A 72-byte read, as the service makes it, with a canary after the record.
        alignas(BTEVENT) BYTE record[sizeof(BTEVENT) + 16];
        std::memset(record, 0xCC, sizeof record);
        // Flags start nonzero, so the 0 expected below can only come from the call.
        DWORD bytes = 0, flags = 0xCCCCCCCC;
        ASSERT_TRUE(ReadMsgQueue(queue, record, sizeof(BTEVENT), &bytes, 0, &flags));
        EXPECT_EQ(bytes, 72u);
        EXPECT_EQ(flags, 0u);
        for (std::size_t i = sizeof(BTEVENT); i < sizeof record; ++i) ASSERT_EQ(record[i], 0xCC) << "byte " << i;
        // Each starts at a value that differs from the one expected, so a copy is needed to pass.
        DWORD sap = 0, upper = 0, reserved = 0xFFFF;
        std::memcpy(&sap, record + 16, 4);
        std::memcpy(&upper, record + 20, 4);
        std::memcpy(&reserved, record + 4, 4);
        EXPECT_EQ(sap, 0xab34cd56u);
        // All 32 bits are compared, so the 16 above the NAP must be zero too.
        EXPECT_EQ(upper, 0x0012u);
        EXPECT_EQ(reserved, 0u);
    }
}

TEST_F(NotificationTest, StoppedOrClosedQueuesGetNothing) {
    HANDLE stopped = readQueue(), closed = readQueue();
    HANDLE request = RequestBluetoothNotifications(0xFFFF, stopped);
    ASSERT_NE(request, nullptr);
    ASSERT_NE(RequestBluetoothNotifications(0xFFFF, closed), nullptr);
    // Ends the registration only; the queue itself stays open and is read below.
    EXPECT_TRUE(StopBluetoothNotifications(request));
    EXPECT_TRUE(CloseMsgQueue(closed));
    EXPECT_EQ(stack().injectEvent(BTE_KEY_NOTIFY, device), 0u);
    BTEVENT event;
    DWORD bytes = 0;
    EXPECT_FALSE(readEvent(stopped, event, bytes));

    // Clears the last error so that the code checked next must come from the second stop of the
    // same request.
    SetLastError(0);
    EXPECT_FALSE(StopBluetoothNotifications(request));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RequestBluetoothNotifications(0xFFFF, closed), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The queue is still open, so the refusal is due to the empty class mask alone.
    EXPECT_EQ(RequestBluetoothNotifications(0, stopped), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
