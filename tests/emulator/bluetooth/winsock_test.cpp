// Winsock start-up, RFCOMM sockets and the PIN socket option.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/bluetooth/bluetooth_stack.h"
#include "platform/winsock.h"
#include "support/temp_handheld.h"

namespace {

using pelmora::emu::bluetooth::BluetoothStack;

// security() writes this address into the records it builds, and the PIN checks ask the stack
// about the same one, so a PIN found under it was handed over by the test itself.
constexpr BT_ADDR device = 0x0012ab34cd56ull;

// gtest builds the fixture anew for each test, so a test begins with a freshly powered handheld
// and has to make its own start-up. A test that keeps a start-up open gives it back with
// WSACleanup at its end.
class WinsockTest : public ::testing::Test {
protected:
    BluetoothStack& stack() { return BluetoothStack::current(); }
    // The stated length and the text are separate, so a record can claim 17 or -1 bytes while
    // holding "1234". The caller must pass a pin that fits caData, because strlen(pin) bytes are
    // copied; the longest one used here has 16 characters.
    BTH_SOCKOPT_SECURITY security(int length, const char* pin) {
        BTH_SOCKOPT_SECURITY record;
        std::memset(&record, 0, sizeof record);
        record.iLength = length;
        record.btAddr = device;
        std::memcpy(record.caData, pin, std::strlen(pin));
        return record;
    }
    pelmora::testing::TempHandheld device_{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

TEST_F(WinsockTest, StartupCountsAndFillsWsaData) {
    // The record, then a canary that must stay as it is.
    alignas(WSADATA) unsigned char bytes[sizeof(WSADATA) + 32];
    // 0xCC is not zero, so the strlen checks below find an end where WSAStartup wrote one, and a
    // write past the record shows as a changed canary byte.
    std::memset(bytes, 0xCC, sizeof bytes);
    auto& data = *reinterpret_cast<WSADATA*>(bytes);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    EXPECT_LE(std::strlen(data.szDescription), std::size_t(WSADESCRIPTION_LEN));
    EXPECT_LE(std::strlen(data.szSystemStatus), std::size_t(WSASYS_STATUS_LEN));
    for (std::size_t i = sizeof(WSADATA); i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0xCC) << "byte " << i;
    // A second start-up raises the count to two: two cleanups succeed and the third finds nothing
    // to give back.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    // The error of a refused start-up is the return value itself, so WSAGetLastError is not asked
    // here.
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "a refused start-up was counted";
    // 3.1 is above the version on offer. The start-up still succeeds, answers with 2.2 and is
    // counted, which the closing cleanup confirms.
    ASSERT_EQ(WSAStartup(MAKEWORD(3, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(WinsockTest, SocketCallsNeedStartup) {
    EXPECT_EQ(socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    BTH_SOCKOPT_SECURITY record = security(4, "1234");
    // 0x1234 never came from socket(), yet the expected error is WSANOTINITIALISED and not
    // WSAENOTSOCK: the start-up check comes before the look at the handle.
    EXPECT_EQ(setsockopt(0x1234, SOL_RFCOMM, SO_BTH_SET_PIN, reinterpret_cast<char*>(&record),
                         sizeof record),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(closesocket(0x1234), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(WinsockTest, OnlyRfcommStreamsOfTheBluetoothFamily) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // The first row differs from the accepted call in family and protocol at once and expects the
    // family error, so the family is judged first. The other two change a single argument.
    const struct {
        int family, type, protocol, error;
    } refused[] = {
        {2, SOCK_STREAM, 6, WSAEAFNOSUPPORT},
        {AF_BT, 2, BTHPROTO_RFCOMM, WSAESOCKTNOSUPPORT},
        {AF_BT, SOCK_STREAM, 0x0100, WSAEPROTONOSUPPORT},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(socket(c.family, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    SOCKET s = socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
    // With the start-up still in force, a handle already closed is WSAENOTSOCK, unlike the same
    // call without a start-up.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WSACleanup();
}

TEST_F(WinsockTest, SetPinHandsThePinToTheStack) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET s = socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM);
    ASSERT_NE(s, INVALID_SOCKET);

    // Each row spoils one thing. length goes into the record, bytes is the size told to
    // setsockopt; 0 and 17 lie just outside the accepted lengths of 1 to 16.
    const struct {
        const char* what;
        int level, option, length, bytes, error;
    } refused[] = {
        {"length 0", SOL_RFCOMM, SO_BTH_SET_PIN, 0, 32, WSAEINVAL},
        {"length 17", SOL_RFCOMM, SO_BTH_SET_PIN, 17, 32, WSAEINVAL},
        {"length -1", SOL_RFCOMM, SO_BTH_SET_PIN, -1, 32, WSAEINVAL},
        {"record of 31 bytes", SOL_RFCOMM, SO_BTH_SET_PIN, 4, 31, WSAEFAULT},
        {"other level", 0xFFFF, SO_BTH_SET_PIN, 4, 32, WSAEINVAL},
        {"other option", SOL_RFCOMM, 0x99, 4, 32, WSAENOPROTOOPT},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        BTH_SOCKOPT_SECURITY record = security(c.length, "1234");
        EXPECT_EQ(setsockopt(s, c.level, c.option, reinterpret_cast<char*>(&record), c.bytes),
                  SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    EXPECT_FALSE(stack().pins().holdsAny(device));

    // Lengths 4, 16 and 1, which takes in both ends of the accepted range. Each PIN replaces the
    // one before it for the same address.
    for (const char* pin : {"1234", "0123456789abcdef", "9"}) {
        BTH_SOCKOPT_SECURITY record = security(int(std::strlen(pin)), pin);
        ASSERT_EQ(setsockopt(s, SOL_RFCOMM, SO_BTH_SET_PIN, reinterpret_cast<char*>(&record),
                             sizeof record),
                  0);
        EXPECT_TRUE(stack().pins().holds(device, pin)) << "the last PIN handed over is held";
    }
    EXPECT_FALSE(stack().pins().holds(device, "1234"));
    // Three accepted calls count as three handovers although one PIN is left; the six refused
    // calls are not counted.
    EXPECT_EQ(stack().pins().handovers(), 3u);
    closesocket(s);
    WSACleanup();
}

TEST_F(WinsockTest, TheStackGoingDownBreaksTheSocketsMadeBefore) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // Changes a copy of the world and sets it back whole, so the devices and the other radio
    // settings stay as they were.
    const auto setStackRunning = [&](bool running) {
        auto world = stack().world();
        world.radio.stackRunning = running;
        stack().setWorld(world);
    };
    SOCKET before = socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM);
    ASSERT_NE(before, INVALID_SOCKET);
    BTH_SOCKOPT_SECURITY record = security(4, "1234");
    setStackRunning(false);
    EXPECT_EQ(socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
    EXPECT_EQ(setsockopt(before, SOL_RFCOMM, SO_BTH_SET_PIN, reinterpret_cast<char*>(&record), sizeof record),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
    setStackRunning(true);
    // The same record is accepted on a new socket further down, so the refusal here belongs to the
    // socket and not to the data.
    EXPECT_EQ(setsockopt(before, SOL_RFCOMM, SO_BTH_SET_PIN, reinterpret_cast<char*>(&record), sizeof record),
              SOCKET_ERROR)
        << "the stack is up again, the socket stays broken";
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
    EXPECT_FALSE(stack().pins().holdsAny(device));
    SOCKET after = socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM);
    ASSERT_NE(after, INVALID_SOCKET);
    EXPECT_EQ(setsockopt(after, SOL_RFCOMM, SO_BTH_SET_PIN, reinterpret_cast<char*>(&record), sizeof record), 0);
    EXPECT_TRUE(stack().pins().holds(device, "1234"));
    EXPECT_EQ(closesocket(before), 0) << "a broken socket is still closed as usual";
    EXPECT_EQ(closesocket(after), 0);
    WSACleanup();
}

}  // namespace
