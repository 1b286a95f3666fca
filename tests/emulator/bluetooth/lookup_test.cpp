// Inquiry and SDP search through WSALookupServiceBeginW / NextW / End in the Bluetooth name
// space: order and timing of the answers, the layout of a result in the caller's buffer, sizes
// and error codes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "emulator/bluetooth/sdp/sdp_encoder.h"
#include "emulator/kernel/kernel.h"
#include "emulator/kernel/threads.h"
#include "platform/kernel.h"
#include "stack_fixture.h"

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// The same addresses as in the world below, with the first pair of the colon text as the highest
// byte.
constexpr BT_ADDR gps = 0x0012ab34cd56ull, scanner = 0x00809825a1b2ull, silent = 0x000000000001ull,
                  hidden = 0x00000000000aull, away = 0x00000000000bull;

// The devices are not listed in the order of their times, so an inquiry that followed the list
// would fail. Hidden and Away have the time 0 and would come first if they answered at all.
const char* const neighbourhood = R"({"devices": [
    {"address": "00:12:ab:34:cd:56", "name": "GPS", "answerAfterMs": 200,
     "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "NMEA"}]},
    {"address": "00:80:98:25:a1:b2", "name": "Gerät", "answerAfterMs": 100},
    {"address": "00:00:00:00:00:0a", "name": "Hidden", "discoverable": false, "answerAfterMs": 0,
     "services": [{"classes": ["0x1101"], "rfcommChannel": 3}]},
    {"address": "00:00:00:00:00:0b", "name": "Away", "inRange": false, "answerAfterMs": 0},
    {"address": "00:00:00:00:00:01", "answerAfterMs": 150}
]})";

// {00000100-0000-1000-8000-00805F9B34FB}
const GUID l2cap = {0x00000100, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// The caller's 5000-byte result buffer, with a canary after it.
struct ResultBuffer {
    // Aligned to 8 because the record is read in place at its start, and because the exact sizes
    // expected below leave no room for padding in front of it.
    alignas(8) BYTE bytes[5000 + 64];
    // Fills the whole buffer and not just its tail, so a test can also show that a failed call
    // wrote nothing at all.
    ResultBuffer() { std::memset(bytes, canaryByte, sizeof bytes); }
    WSAQUERYSETW* query() { return reinterpret_cast<WSAQUERYSETW*>(bytes); }
    // Checks from the given offset to the end. The default looks at the 64 bytes behind the
    // buffer, 0 at the whole of it, which makes sense only if prepare() was not called, and a
    // reported size at what lies beyond that size.
    bool canaryIntact(std::size_t from = 5000) const {
        for (std::size_t i = from; i < sizeof bytes; ++i)
            if (bytes[i] != canaryByte) return false;
        return true;
    }
    // As the system prepares it before each next call.
    void prepare() {
        // Clears the record alone; the bytes behind it keep the canary.
        std::memset(bytes, 0, sizeof(WSAQUERYSETW));
        query()->dwSize = sizeof(WSAQUERYSETW);
        query()->dwNameSpace = NS_BTH;
    }
    // Tells whether a part of a result lies entirely in the 5000 bytes given to the call. The
    // canary does not count as inside.
    bool inside(const void* pointer, std::size_t bytesOf) const {
        auto* at = static_cast<const BYTE*>(pointer);
        return at >= bytes && at + bytesOf <= bytes + 5000;
    }
};

// The least a query needs to be accepted: its size and the name space. The pointers stay null,
// which suits an inquiry; a search must add the class and the context.
WSAQUERYSETW zeroedQuery() {
    WSAQUERYSETW query;
    std::memset(&query, 0, sizeof query);
    query.dwSize = sizeof query;
    query.dwNameSpace = NS_BTH;
    return query;
}

class LookupTest : public StackFixture {
protected:
    // Sets the world but does not start Winsock, so that a test can also see what happens before
    // the start. Tests that need other devices call useWorld again.
    LookupTest() { useWorld(neighbourhood); }

    // LUP_CONTAINERS is what makes this an inquiry. The query is gone once this returns, so the
    // lookup must work without it from then on. Winsock has to be started first, and the caller
    // ends the handle.
    HANDLE beginInquiry() {
        WSAQUERYSETW query = zeroedQuery();
        HANDLE lookup = nullptr;
        EXPECT_EQ(WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup), 0);
        return lookup;
    }
    // Flags of 0 with a class and an address make this a service search. The class, the text and
    // the query are locals that end on return, so the later calls on the handle must not depend on
    // them.
    HANDLE beginSearch(const char16_t* context) {
        WSAQUERYSETW query = zeroedQuery();
        GUID classId = l2cap;
        std::u16string text = context;
        query.lpServiceClassId = &classId;
        query.lpszContext = text.data();
        HANDLE lookup = nullptr;
        EXPECT_EQ(WSALookupServiceBeginW(&query, 0, &lookup), 0);
        return lookup;
    }
    // Makes one call that must fail and returns its error code. The canary check in between does
    // not touch Winsock, so the code is still that of the call. If the call succeeds, the test is
    // marked failed and the value returned means nothing.
    int nextFails(HANDLE lookup, DWORD flags) {
        ResultBuffer buffer;
        buffer.prepare();
        DWORD length = 5000;
        EXPECT_EQ(WSALookupServiceNextW(lookup, flags, &length, buffer.query()), SOCKET_ERROR);
        EXPECT_TRUE(buffer.canaryIntact());
        return WSAGetLastError();
    }
};

struct Found {
    std::u16string name;
    // Kept apart from the name, because an empty string could not tell a null name from an empty
    // one.
    bool nameNull;
    BT_ADDR address;
};

// The inquiry exactly as the system walks it.
std::vector<Found> walkInquiry() {
    std::vector<Found> found;
    WSAQUERYSETW query;
    std::memset(&query, 0, sizeof query);
    query.dwSize = sizeof query;
    query.dwNameSpace = NS_BTH;
    HANDLE lookup = nullptr;
    if (WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup) != 0) {
        ADD_FAILURE() << "begin failed with " << WSAGetLastError();
        return found;
    }
    for (;;) {
        // A new buffer for each call, so nothing left over from the answer before can pass for
        // part of this one.
        ResultBuffer buffer;
        buffer.prepare();
        DWORD length = 5000;
        if (WSALookupServiceNextW(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &length,
                                  buffer.query()) != 0) {
            // Other errors are reported here but leave the loop as well, so a lookup that keeps
            // failing cannot hang the test.
            EXPECT_EQ(WSAGetLastError(), WSA_E_NO_MORE);
            EXPECT_TRUE(buffer.canaryIntact());
            break;
        }
        EXPECT_TRUE(buffer.canaryIntact());
        const WSAQUERYSETW* result = buffer.query();
        EXPECT_EQ(result->dwSize, sizeof(WSAQUERYSETW));
        EXPECT_EQ(result->dwNameSpace, DWORD(NS_BTH));
        EXPECT_EQ(result->dwNumberOfCsAddrs, 1u);
        // The pointers in a result must lead into the caller's buffer, here first to the address
        // record and then to the address itself.
        EXPECT_TRUE(buffer.inside(result->lpcsaBuffer, sizeof(CSADDR_INFO)));
        const SOCKET_ADDRESS& remote = result->lpcsaBuffer->RemoteAddr;
        EXPECT_EQ(remote.iSockaddrLength, int(sizeof(SOCKADDR_BTH)));
        EXPECT_TRUE(buffer.inside(remote.lpSockaddr, sizeof(SOCKADDR_BTH)));
        const auto* address = reinterpret_cast<const SOCKADDR_BTH*>(remote.lpSockaddr);
        EXPECT_EQ(address->addressFamily, AF_BT);
        Found entry{{}, result->lpszServiceInstanceName == nullptr, address->btAddr};
        if (!entry.nameNull) {
            EXPECT_TRUE(buffer.inside(result->lpszServiceInstanceName, 2));
            // Copied now, because the buffer holding the text ends with this round of the loop.
            entry.name = result->lpszServiceInstanceName;
        }
        found.push_back(entry);
    }
    // Running out of answers does not end the lookup; its handle is still valid and has to be
    // closed.
    EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    return found;
}

TEST_F(LookupTest, InquiryAnswersInTheOrderOfTheirTimesThenNoMore) {
    startWinsock();
    const auto found = walkInquiry();
    // Three of the five devices remain, with the times 100, 150 and 200, which is the order
    // checked below. The assertion stops the test before a shorter list is indexed.
    ASSERT_EQ(found.size(), 3u) << "neither the device out of range nor the hidden one answers";
    EXPECT_EQ(found[0].address, scanner);
    EXPECT_EQ(found[0].name, u"Ger\u00e4t") << "UTF-8 in the world, UTF-16 in the result";
    EXPECT_EQ(found[1].address, silent);
    EXPECT_TRUE(found[1].nameNull) << "a device without a name has a null name";
    EXPECT_EQ(found[2].address, gps);
    EXPECT_EQ(found[2].name, u"GPS");
    WSACleanup();
}

TEST_F(LookupTest, EachAnswerComesAfterItsTime) {
    // At 1.0 the milliseconds of the world are real ones, so they can be measured against the
    // clock.
    stack().setTimeScale(1.0);
    startWinsock();
    // Taken before the inquiry begins, so each measured time is at least the device's delay,
    // however slow the calls are.
    const auto start = std::chrono::steady_clock::now();
    HANDLE lookup = beginInquiry();
    std::vector<std::chrono::milliseconds> times;
    for (;;) {
        ResultBuffer buffer;
        buffer.prepare();
        DWORD length = 5000;
        if (WSALookupServiceNextW(lookup, LUP_RETURN_ADDR, &length, buffer.query()) != 0) break;
        times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start));
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[0], 100ms);
    EXPECT_GE(times[1], 150ms);
    EXPECT_GE(times[2], 200ms);
    // A wide limit that leaves room for a busy machine and catches just a wait that is far too
    // long.
    EXPECT_LT(times[2], 2000ms);
    WSALookupServiceEnd(lookup);
    WSACleanup();
}

// LUP_RETURN_NAME | LUP_RETURN_ADDR into an 8-aligned buffer: the record, the address record,
// two SOCKADDR_BTH, then the name. "GPS" takes 8 bytes with its terminator.
TEST_F(LookupTest, TooSmallABufferGivesTheSizeNeededAndTheSameAnswerAgain) {
    // A single device, so the calls that fail and the one that succeeds must all be about the same
    // answer.
    useWorld(R"({"devices": [{"address": "00:12:ab:34:cd:56", "name": "GPS"}]})");
    startWinsock();
    HANDLE lookup = beginInquiry();
    // With pointers of 8 bytes this is 120 + 40 + 2 * 30 + 8 = 228. The name is three characters
    // and a terminator of 2 bytes each.
    const DWORD needed = sizeof(WSAQUERYSETW) + sizeof(CSADDR_INFO) + 2 * sizeof(SOCKADDR_BTH) + 8;
    EXPECT_EQ(needed, 228u);
    // The flags decide which parts are counted: 228 bytes with name and address, 220 without the
    // name, 128 without the address and 120 for the record alone.
    const struct {
        DWORD flags;
        DWORD size;
    } sizes[] = {
        {LUP_RETURN_NAME | LUP_RETURN_ADDR, needed},
        {LUP_RETURN_ADDR, needed - 8},
        {LUP_RETURN_NAME, sizeof(WSAQUERYSETW) + 8},
        {0, sizeof(WSAQUERYSETW)},
    };
    for (const auto& c : sizes) {
        ResultBuffer buffer;
        // One byte short, the closest case that must still fail. The buffer is not prepared, so
        // its whole content can be compared with the canary afterwards.
        DWORD length = c.size - 1;
        EXPECT_EQ(WSALookupServiceNextW(lookup, c.flags, &length, buffer.query()), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
        // The length goes both ways: the room offered on the way in, the room needed on the way
        // out.
        EXPECT_EQ(length, c.size);
        EXPECT_TRUE(buffer.canaryIntact(0)) << "nothing written into a buffer that is too small";
    }
    // A caller may ask for the size without having a buffer: a length of 0 with a null pointer
    // gives the same error and the size of the record.
    DWORD length = 0;
    EXPECT_EQ(WSALookupServiceNextW(lookup, 0, &length, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(length, sizeof(WSAQUERYSETW));

    ResultBuffer buffer;
    // Exactly the size reported must be enough. That the name still arrives shows that the five
    // failed calls did not use up the answer.
    length = needed;
    ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &length,
                                    buffer.query()),
              0);
    EXPECT_TRUE(buffer.canaryIntact(needed)) << "not a byte beyond the size it reported";
    EXPECT_EQ(std::u16string(buffer.query()->lpszServiceInstanceName), u"GPS");
    // The only answer was taken by the call above, so the list is now at its end.
    EXPECT_EQ(nextFails(lookup, 0), WSA_E_NO_MORE);
    EXPECT_EQ(nextFails(lookup, 0), WSA_E_NO_MORE) << "and it stays so";
    WSALookupServiceEnd(lookup);
    WSACleanup();
}

TEST_F(LookupTest, BeginRefusesWhatItCannotDo) {
    WSAQUERYSETW query = zeroedQuery();
    HANDLE lookup = reinterpret_cast<HANDLE>(0x1234);
    // Winsock has not been started yet, and that alone is enough to refuse a valid query.
    EXPECT_EQ(WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    startWinsock();
    // Differs from the accepted class in its first field alone, so a comparison that skipped that
    // field would let it through.
    GUID other = l2cap;
    other.Data1 = 0x1101;
    // Named strings, because the table keeps plain pointers into them and the context has to be
    // writable text.
    std::u16string gpsText = u"00:12:ab:34:cd:56", badText = u"00:12:ab:34:cd", parenthesised = u"(00:12:ab:34:cd:56)";
    const struct {
        const char* what;
        DWORD size, nameSpace, flags;
        GUID* classId;
        WCHAR* context;
        int error;  // 0: begins
    } cases[] = {
        {"dwSize too small", sizeof(WSAQUERYSETW) - 1, NS_BTH, LUP_CONTAINERS, nullptr, nullptr, WSAEFAULT},
        {"other name space", sizeof(WSAQUERYSETW), 0, LUP_CONTAINERS, nullptr, nullptr, WSAEINVAL},
        {"search without class", sizeof(WSAQUERYSETW), NS_BTH, 0, nullptr, gpsText.data(), WSAEINVAL},
        {"search of another class", sizeof(WSAQUERYSETW), NS_BTH, 0, &other, gpsText.data(), WSAEINVAL},
        {"search without context", sizeof(WSAQUERYSETW), NS_BTH, 0, const_cast<GUID*>(&l2cap), nullptr, WSAEINVAL},
        {"search of no address", sizeof(WSAQUERYSETW), NS_BTH, 0, const_cast<GUID*>(&l2cap), badText.data(), WSAEINVAL},
        {"search in parentheses", sizeof(WSAQUERYSETW), NS_BTH, 0, const_cast<GUID*>(&l2cap), parenthesised.data(), 0},
        {"inquiry", sizeof(WSAQUERYSETW), NS_BTH, LUP_CONTAINERS, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that nothing set by the case before stays behind.
        query = zeroedQuery();
        query.dwSize = c.size;
        query.dwNameSpace = c.nameSpace;
        query.lpServiceClassId = c.classId;
        query.lpszContext = c.context;
        // Reset to null, so a value found in it after a successful begin was put there by that
        // call.
        lookup = nullptr;
        if (c.error == 0) {
            EXPECT_EQ(WSALookupServiceBeginW(&query, c.flags, &lookup), 0);
            EXPECT_NE(lookup, nullptr);
            EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
        } else {
            EXPECT_EQ(WSALookupServiceBeginW(&query, c.flags, &lookup), SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), c.error);
        }
    }
    // A valid query again, so the null argument is the one thing wrong in each of the two calls
    // that follow.
    query = zeroedQuery();
    EXPECT_EQ(WSALookupServiceBeginW(nullptr, LUP_CONTAINERS, &lookup), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(WSALookupServiceBeginW(&query, LUP_CONTAINERS, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    // Radio off, or the stack not running: neither an inquiry nor a search begins.
    for (const char* radio : {R"({"radio": {"mode": "off"}})", R"({"radio": {"stackRunning": false}})"}) {
        // Changes the world while Winsock stays started. The query is still the valid one from
        // above, so the refusal must come from the radio or the stack.
        useWorld(radio);
        EXPECT_EQ(WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
    }
    WSACleanup();
}

TEST_F(LookupTest, NextAndEndKnowOnlyLookups) {
    startWinsock();
    HANDLE lookup = beginInquiry();
    DWORD length = 5000;
    ResultBuffer buffer;
    // A value that no begin in this test returned must be refused as a handle, here and in the end
    // call below.
    EXPECT_EQ(WSALookupServiceNextW(reinterpret_cast<HANDLE>(0x7777), 0, &length, buffer.query()),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
    // Without a length the call can neither learn the room in the buffer nor report what it needs,
    // so even a valid lookup gives a fault.
    EXPECT_EQ(WSALookupServiceNextW(lookup, 0, nullptr, buffer.query()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(WSALookupServiceEnd(reinterpret_cast<HANDLE>(0x7777)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
    EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    EXPECT_EQ(WSALookupServiceEnd(lookup), SOCKET_ERROR) << "ended once";
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
    // The buffer was left unprepared, so this shows that neither of the failed calls above wrote
    // to it.
    EXPECT_TRUE(buffer.canaryIntact(0));
    WSACleanup();
    // The handle has already been ended, yet the error is about Winsock: whether it is started is
    // checked before the handle.
    EXPECT_EQ(WSALookupServiceNextW(lookup, 0, &length, buffer.query()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(LookupTest, TheRadioGoingOffEndsAnInquiryWithAnError) {
    startWinsock();
    HANDLE lookup = beginInquiry();
    // Switched off after the inquiry began and before an answer was taken. The next call must
    // report the network as down, not an end of the list, which would look like a neighbourhood
    // without devices.
    stack().setRadioMode(emu::bluetooth::RadioMode::off);
    EXPECT_EQ(nextFails(lookup, LUP_RETURN_ADDR), WSAENETDOWN);
    WSALookupServiceEnd(lookup);
    WSACleanup();
}

// The search as the system makes it: L2CAP class, the colon text, flags 0, then one result
// with LUP_RETURN_BLOB.
TEST_F(LookupTest, ServiceSearchAnswersWithTheDevicesRecordsOnce) {
    startWinsock();
    // The second device does not answer inquiries, but a search that names its address reaches it
    // all the same.
    for (auto [context, address] : {std::pair{u"00:12:ab:34:cd:56", gps}, std::pair{u"00:00:00:00:00:0a", hidden}}) {
        SCOPED_TRACE(address);
        HANDLE lookup = beginSearch(context);
        ResultBuffer buffer;
        buffer.prepare();
        DWORD length = 5000;
        ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, buffer.query()), 0)
            << WSAGetLastError();
        // The expected bytes come from the encoder for the same device, so this checks that they
        // reach the caller complete and unchanged, not that the encoding itself is right.
        const auto expected = emu::bluetooth::sdpResponseFor(*stack().device(address));
        const BLOB* blob = buffer.query()->lpBlob;
        // Stops the test here, because the next lines read through this pointer.
        ASSERT_TRUE(buffer.inside(blob, sizeof(BLOB)));
        ASSERT_EQ(blob->cbSize, expected.size());
        ASSERT_TRUE(buffer.inside(blob->pBlobData, blob->cbSize));
        EXPECT_EQ(std::vector<BYTE>(blob->pBlobData, blob->pBlobData + blob->cbSize), expected);
        // Only the blob was asked for, so the name and the address stay null.
        EXPECT_EQ(buffer.query()->lpszServiceInstanceName, nullptr);
        EXPECT_EQ(buffer.query()->lpcsaBuffer, nullptr);
        EXPECT_TRUE(buffer.canaryIntact());
        // A search gives all the records in one result, so the second call already finds the end.
        EXPECT_EQ(nextFails(lookup, LUP_RETURN_BLOB), WSA_E_NO_MORE);
        EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    }
    WSACleanup();
}

TEST_F(LookupTest, ServiceSearchBlobSizeAndUnreachableDevices) {
    startWinsock();
    // The same address with capital letters: the case of the hex digits makes no difference.
    HANDLE lookup = beginSearch(u"00:12:AB:34:CD:56");
    const auto expected = emu::bluetooth::sdpResponseFor(*stack().device(gps));
    ResultBuffer buffer;
    // Less than even the record needs. The size reported must still cover everything: 120 bytes of
    // record, 16 of BLOB and then the data.
    DWORD length = 10;
    EXPECT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, buffer.query()), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(length, sizeof(WSAQUERYSETW) + sizeof(BLOB) + expected.size());
    EXPECT_TRUE(buffer.canaryIntact(0));
    WSALookupServiceEnd(lookup);

    // The first device is in the world but out of range, the second address belongs to nobody. In
    // both cases the search begins normally and the failure shows in the next call.
    for (const char16_t* context : {u"00:00:00:00:00:0b", u"00:00:00:00:99:99"}) {
        lookup = beginSearch(context);
        EXPECT_EQ(nextFails(lookup, LUP_RETURN_BLOB), WSAETIMEDOUT) << "out of range, or nobody";
        WSALookupServiceEnd(lookup);
    }
    WSACleanup();
}

// A thread blocked in the next call while an answer is due keeps the handheld from being idle;
// ending the lookup or the thread frees it.
TEST_F(LookupTest, AWaitingInquiryIsPendingActivityAndATerminationPoint) {
    // At real speed the first answer comes after 300 ms and the second after a minute, so for
    // nearly the whole test the thread sits waiting for the second.
    stack().setTimeScale(1.0);
    useWorld(R"({"devices": [{"address": "00:12:ab:34:cd:56", "name": "GPS", "answerAfterMs": 300},
                             {"address": "00:12:ab:34:cd:57", "name": "Far", "answerAfterMs": 60000}]})");
    auto& kernel = emu::kernel::kernel();
    // Atomic because the thread writes it while the test reads it.
    std::atomic<int> answers{0};
    std::atomic<int> lastError{0};
    auto inquire = [&]() -> DWORD {
        // The thread starts Winsock itself; this test does not do so before starting it.
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        HANDLE lookup = beginInquiry();
        ResultBuffer buffer;
        for (;;) {
            buffer.prepare();
            DWORD length = 5000;
            if (WSALookupServiceNextW(lookup, LUP_RETURN_ADDR, &length, buffer.query()) != 0) break;
            ++answers;
        }
        // Read before the two calls below, which could replace it.
        lastError = WSAGetLastError();
        WSALookupServiceEnd(lookup);
        WSACleanup();
        return 0;
    };
    // The emulator's own threads, not those of the standard library: the kernel can count them
    // when it decides whether it is idle, and they can be terminated.
    auto& threads = device_.handheld().get<emu::kernel::Threads>();
    const auto start = std::chrono::steady_clock::now();
    auto thread = threads.start(inquire);
    // Gives the thread time to reach its wait; before that the kernel might look idle for lack of
    // anything running.
    std::this_thread::sleep_for(20ms);
    // Waits until about 520 ms after the start. The answer at 300 ms falls inside that time, and
    // the one due after a minute keeps the kernel busy past its end, hence one answer and no
    // idleness.
    EXPECT_FALSE(kernel.waitUntilIdle(500ms)) << "idle while an answer was due";
    EXPECT_EQ(answers.load(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    thread->terminate(7);
    // Also needed for the locals the thread refers to: it must be over before they go out of
    // scope. The wait is far shorter than the minute to the next answer, so the termination must
    // have ended it.
    EXPECT_EQ(thread->wait(2000), DWORD(WAIT_OBJECT_0)) << "the wait in the next call is a termination point";
    EXPECT_EQ(thread->exitCode(), 7u);
    // With the thread gone, the answer still due after a minute no longer counts as activity.
    EXPECT_TRUE(kernel.waitUntilIdle(2000ms));
}

TEST_F(LookupTest, EndingTheLookupWakesAThreadWaitingInIt) {
    stack().setTimeScale(1.0);
    // The only answer is a minute away, so it cannot be what wakes the thread within the 2 seconds
    // allowed below.
    useWorld(R"({"devices": [{"address": "00:12:ab:34:cd:57", "name": "Far", "answerAfterMs": 60000}]})");
    startWinsock();
    HANDLE lookup = beginInquiry();
    std::atomic<int> error{0};
    // The lookup was begun by the test's thread and is waited on by another: a handle is not tied
    // to the thread that began it.
    auto waiter = device_.handheld().get<emu::kernel::Threads>().start([&]() -> DWORD {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ResultBuffer buffer;
        DWORD length = 5000;
        if (WSALookupServiceNextW(lookup, 0, &length, buffer.query()) != 0) error = WSAGetLastError();
        return 0;
    });
    // The thread must be inside its call before the lookup ends. Coming later, it would find an
    // unknown handle and get WSA_INVALID_HANDLE instead of WSA_E_CANCELLED.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    EXPECT_EQ(waiter->wait(2000), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(error.load(), WSA_E_CANCELLED);
    WSACleanup();
}

// A change of the time scale applies to the answers still to come, also to the one a thread
// waits for: at 1000 the devices would answer in a minute and in an hour; at 0 both answer at
// once, in their order.
TEST_F(LookupTest, AChangeOfTimeScaleMovesTheAnswersStillToCome) {
    stack().setTimeScale(1000.0);
    useWorld(R"({"devices": [{"address": "00:12:ab:34:cd:56", "name": "GPS", "answerAfterMs": 60},
                             {"address": "00:12:ab:34:cd:57", "name": "Far", "answerAfterMs": 3600}]})");
    startWinsock();
    HANDLE lookup = beginInquiry();
    // Counts the answers from the other thread, which shows below that none came before the scale
    // changed.
    std::atomic<int> answers{0};
    auto waiter = device_.handheld().get<emu::kernel::Threads>().start([&]() -> DWORD {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ResultBuffer buffer;
        for (;;) {
            buffer.prepare();
            DWORD length = 5000;
            if (WSALookupServiceNextW(lookup, LUP_RETURN_ADDR, &length, buffer.query()) != 0) break;
            ++answers;
        }
        // Balances the thread's own start. Winsock stays up for the test, which started it
        // separately and still has the lookup open.
        WSACleanup();
        return 0;
    });
    // A wait of 200 ms is enough to see the thread blocked, since at this scale the first answer
    // is 60 s away.
    EXPECT_FALSE(emu::kernel::kernel().waitUntilIdle(200ms)) << "the thread waits for the GPS";
    EXPECT_EQ(answers.load(), 0);
    stack().setTimeScale(0.0);
    // The thread leaves its loop after taking both answers and then finding the end of the list,
    // so its finishing shows that the second answer was moved as well as the one it was waiting
    // for.
    ASSERT_EQ(waiter->wait(2000), DWORD(WAIT_OBJECT_0)) << "the waiting thread was not woken";
    EXPECT_EQ(answers.load(), 2);
    // Ended after the thread has finished; earlier it would cancel the wait, and the loop could
    // stop before both answers were counted.
    WSALookupServiceEnd(lookup);
    WSACleanup();
}

}  // namespace
}  // namespace pelmora::testing
