// A bare handheld whose neighbourhood a test chooses, with the stack's time running at once.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/bluetooth/bluetooth_stack.h"
#include "platform/bluetooth.h"
#include "platform/message_queue.h"
#include "platform/winsock.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {

constexpr BYTE canaryByte = 0xA5;

class StackFixture : public ::testing::Test {
protected:
    StackFixture() { stack().setTimeScale(0.0); }

    emu::bluetooth::BluetoothStack& stack() { return device_.handheld().get<emu::bluetooth::BluetoothStack>(); }
    void useWorld(const char* json) {
        stack().setWorld(emu::bluetooth::World::fromText(json));
    }
    void startWinsock() {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    // A queue that hears every stack event.
    HANDLE listen() {
        MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 100, TRUE};
        HANDLE queue = CreateMsgQueue(nullptr, &options);
        EXPECT_NE(RequestBluetoothNotifications(0xFFFF, queue), nullptr);
        return queue;
    }
    // The events waiting in the queue: their ids and the address at byte 16.
    std::vector<std::pair<DWORD, BT_ADDR>> events(HANDLE queue) {
        std::vector<std::pair<DWORD, BT_ADDR>> read;
        BTEVENT event;
        DWORD bytes = 0, flags = 0;
        while (ReadMsgQueue(queue, &event, sizeof event, &bytes, 0, &flags)) {
            BT_ADDR address;
            std::memcpy(&address, reinterpret_cast<BYTE*>(&event) + 16, sizeof address);
            read.push_back({event.dwEventId, address});
        }
        return read;
    }

    TempHandheld device_{TempHandheld::Power::on, TempHandheld::Image::withoutSystem};
};

}  // namespace pelmora::testing
