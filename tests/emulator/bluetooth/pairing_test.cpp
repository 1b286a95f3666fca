// btdrt.dll: hardware status, PINs, links, authentication and link keys, with the events the
// stack raises; and the bthutil radio modes. Exact result codes throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "emulator/kernel/modules.h"
#include "platform/btdrt.h"
#include "platform/bthutil.h"
#include "platform/kernel.h"
#include "stack_fixture.h"

namespace fs = std::filesystem;

namespace pelmora::testing {
namespace {

using emu::bluetooth::RadioMode;
using emu::bluetooth::ReachChange;
using emu::bluetooth::ReachLoss;

// The first three are in the neighbourhood below; `nobody` must stay out of it, as it stands for
// an address no device has.
constexpr BT_ADDR gps = 0x0012ab34cd56ull, scanner = 0x00809825a1b2ull, away = 0x00000000000bull,
                  nobody = 0x000000009999ull;

// The GPS has no PIN, the scanner wants "1234" and the third device exists but is out of range.
// The tests rely on these differences.
const char* const neighbourhood = R"({"devices": [
    {"address": "00:12:ab:34:cd:56", "name": "GPS"},
    {"address": "00:80:98:25:a1:b2", "name": "Scanner", "pin": "1234"},
    {"address": "00:00:00:00:00:0b", "name": "Away", "inRange": false}
]})";

// The constructor loads the neighbourhood, so every test starts from the same devices. A test that
// needs another radio or a stopped stack calls useWorld again, which takes effect for the calls
// after it.
class PairingTest : public StackFixture {
protected:
    PairingTest() { useWorld(neighbourhood); }
    // The length comes from strlen, so the terminator is not part of the PIN. The cast is there
    // because BthSetPIN takes a non-const pointer.
    int setPin(BT_ADDR address, const char* pin) {
        return BthSetPIN(&address, int(std::strlen(pin)), reinterpret_cast<unsigned char*>(const_cast<char*>(pin)));
    }
    // The address is taken by value, which gives the call a pointer to a local copy and lets tests
    // pass the constants above.
    int connect(BT_ADDR address, unsigned short& handle) { return BthCreateACLConnection(&address, &handle); }
    int authenticate(BT_ADDR address) { return BthAuthenticate(&address); }
};

TEST_F(PairingTest, HardwareStatusIsTheWorldsAnd1062WhileTheStackIsDown) {
    // A status is a successful result whatever it says, even "error". Only the stopped stack makes
    // the call itself fail, and then -1, the value put in beforehand, must still be there.
    const struct {
        const char* radio;
        int result, status;
    } cases[] = {
        {R"({"radio": {"hardwareStatus": "unknown"}})", 0, HCI_HARDWARE_UNKNOWN},
        {R"({"radio": {"hardwareStatus": "notPresent"}})", 0, HCI_HARDWARE_NOT_PRESENT},
        {R"({"radio": {"hardwareStatus": "initializing"}})", 0, HCI_HARDWARE_INITIALIZING},
        {R"({"radio": {"hardwareStatus": "running"}})", 0, HCI_HARDWARE_RUNNING},
        {R"({"radio": {"hardwareStatus": "shutdown"}})", 0, HCI_HARDWARE_SHUTDOWN},
        {R"({"radio": {"hardwareStatus": "error"}})", 0, HCI_HARDWARE_ERROR},
        {R"({"radio": {"hardwareStatus": "running", "stackRunning": false}})", 1062, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        useWorld(c.radio);
        // The second int is a canary: the call may write one int and no more.
        int status[2] = {-1, 0x5A5A5A5A};
        EXPECT_EQ(BthGetHardwareStatus(status), c.result);
        EXPECT_EQ(status[0], c.status) << "untouched when the call fails";
        EXPECT_EQ(status[1], 0x5A5A5A5A);
    }
    // The last case left the stack stopped, so this also shows that a null pointer is refused
    // before the stack's state is looked at; otherwise the result would be 1062.
    EXPECT_EQ(BthGetHardwareStatus(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(PairingTest, SetPinKeepsTheBytesGivenAndRefusesBadLengths) {
    // Sixteen characters and the terminator fill the array, so a length of 17 is too long for a
    // PIN yet still within the buffer.
    unsigned char pin[17] = "0123456789abcdef";
    BT_ADDR address = scanner;
    // Valid lengths run from 1 to 16; 0 and 17 are the nearest values outside.
    for (int length : {0, 17, -1}) EXPECT_EQ(BthSetPIN(&address, length, pin), ERROR_INVALID_PARAMETER) << length;
    EXPECT_EQ(BthSetPIN(nullptr, 4, pin), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(BthSetPIN(&address, 4, nullptr), ERROR_INVALID_PARAMETER);
    // None of the refused calls may leave a PIN behind.
    EXPECT_FALSE(stack().holdsPin(scanner));
    EXPECT_EQ(BthSetPIN(&address, 16, pin), 0);
    EXPECT_TRUE(stack().pins().holds(scanner, "0123456789abcdef"));
    // A second PIN for the same device replaces the first.
    EXPECT_EQ(setPin(scanner, "1234"), 0);
    EXPECT_TRUE(stack().pins().holds(scanner, "1234"));
    auto held = stack().pins().held(scanner);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->length, 4);
    // The longer PIN before it had '4' at index 4, so a 0 here shows that its tail did not survive
    // the replacement.
    EXPECT_EQ(held->bytes[4], 0) << "only the PIN's own bytes are kept";
    EXPECT_EQ(BthRevokePIN(&address), 0);
    EXPECT_FALSE(stack().holdsPin(scanner));
    // Unlike BthRevokeLinkKey, revoking a PIN that is not held is an error.
    EXPECT_EQ(BthRevokePIN(&address), ERROR_NOT_FOUND);

    // The arguments below are valid, so only the stopped stack can cause the refusal.
    useWorld(R"({"radio": {"stackRunning": false}, "devices": [{"address": "00:80:98:25:a1:b2"}]})");
    EXPECT_EQ(setPin(scanner, "1234"), ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(PairingTest, ConnectionsOpenToDevicesInRangeAndCloseWithEvents) {
    // The queue is registered before the first connection attempt, so the failed ones would show
    // up in it if they raised events.
    HANDLE queue = listen();
    unsigned short handle = 0xCCCC;
    const struct {
        const char* what;
        BT_ADDR address;
        int result;
    } refused[] = {{"out of range", away, ERROR_TIMEOUT}, {"nobody", nobody, ERROR_TIMEOUT}};
    // A page nobody answers gives up after 5.12 s of simulated time.
    constexpr double scale = 0.01;
    // At 0.01 the 5120 ms page timeout lasts 51.2 ms of real time: long enough to measure, short
    // enough for a test.
    stack().setTimeScale(scale);
    for (const auto& c : refused) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(connect(c.address, handle), c.result) << c.what;
        const std::chrono::duration<double, std::milli> pageTimeout(5120 * scale);
        // Only a lower bound is checked, so a slow machine cannot fail the test.
        EXPECT_GE(std::chrono::steady_clock::now() - started, pageTimeout)
            << c.what << ": not before the page times out";
        EXPECT_EQ(handle, 0xCCCC) << c.what;
    }
    // With a factor of 0 simulated waits take no real time, and the rest of the test is not about
    // timing.
    stack().setTimeScale(0.0);
    EXPECT_EQ(BthCreateACLConnection(nullptr, &handle), ERROR_INVALID_PARAMETER);
    BT_ADDR address = gps;
    EXPECT_EQ(BthCreateACLConnection(&address, nullptr), ERROR_INVALID_PARAMETER);
    // Neither timeouts nor bad arguments raise events. events() also takes out what it returns, so
    // each later check sees only what came since the last one.
    EXPECT_TRUE(events(queue).empty());

    // The handle goes into the first element; the second shows whether more than 16 bits were
    // written.
    unsigned short canaried[2] = {0xCCCC, 0xCCCC};
    ASSERT_EQ(connect(gps, canaried[0]), 0);
    EXPECT_EQ(canaried[1], 0xCCCC) << "16 bits written, no more";
    handle = canaried[0];
    EXPECT_NE(handle, 0xCCCC);
    // 0x0EFF is the highest connection handle HCI allows.
    EXPECT_LE(handle, 0x0EFF);
    unsigned short again = 0;
    // Connecting again gives the handle already open and adds to its count, but raises no second
    // BTE_CONNECTION: the list below names the GPS once.
    EXPECT_EQ(connect(gps, again), 0);
    EXPECT_EQ(again, handle) << "one link a device";
    unsigned short other = 0;
    ASSERT_EQ(connect(scanner, other), 0);
    EXPECT_NE(other, handle);
    EXPECT_EQ(events(queue), (std::vector<std::pair<DWORD, BT_ADDR>>{{BTE_CONNECTION, gps},
                                                                      {BTE_CONNECTION, scanner}}));
    EXPECT_EQ(stack().linkTo(gps), handle);

    // The link counts its connections: it ends with the close of the last of the two.
    EXPECT_EQ(BthCloseConnection(handle), 0);
    EXPECT_EQ(stack().linkTo(gps), handle);
    // The first close only lowers the count, so no BTE_DISCONNECTION may come yet.
    EXPECT_TRUE(events(queue).empty());
    EXPECT_EQ(BthCloseConnection(handle), 0);
    // Two connects allow two closes; the third finds no link under this handle.
    EXPECT_EQ(BthCloseConnection(handle), ERROR_NOT_FOUND);
    EXPECT_EQ(events(queue), (std::vector<std::pair<DWORD, BT_ADDR>>{{BTE_DISCONNECTION, gps}}));
    EXPECT_FALSE(stack().linkTo(gps));

    // A radio that is off and a stack that is down give different codes: ERROR_NOT_READY here,
    // ERROR_SERVICE_NOT_ACTIVE below.
    stack().setRadioMode(RadioMode::off);
    EXPECT_EQ(connect(gps, handle), ERROR_NOT_READY);
    stack().setRadioMode(RadioMode::connectable);
    useWorld(R"({"radio": {"stackRunning": false}, "devices": [{"address": "00:12:ab:34:cd:56"}]})");
    EXPECT_EQ(connect(gps, handle), ERROR_SERVICE_NOT_ACTIVE);
    // The new world does not even list the scanner, yet the answer is not ERROR_NOT_FOUND: the
    // stopped stack decides first.
    EXPECT_EQ(BthCloseConnection(other), ERROR_SERVICE_NOT_ACTIVE);
}

// What authenticates: a link key, a device that needs no PIN, or the PIN held equals the
// device's own; then a link key is kept and BTE_KEY_NOTIFY names the device at byte 16.
TEST_F(PairingTest, AuthenticationNeedsTheDevicesPinOrAKey) {
    // The PIN is the right one, so the failure that follows can only come from the missing link.
    EXPECT_EQ(setPin(scanner, "1234"), 0);
    EXPECT_EQ(authenticate(scanner), ERROR_NOT_FOUND) << "no ACL connection to the device";
    EXPECT_FALSE(stack().hasLinkKey(scanner));
    BT_ADDR revoked = scanner;
    // Takes the right PIN away again; otherwise the "no PIN held" step below would succeed.
    EXPECT_EQ(BthRevokePIN(&revoked), 0);
    unsigned short scannerLink = 0, gpsLink = 0;
    ASSERT_EQ(connect(scanner, scannerLink), 0);
    ASSERT_EQ(connect(gps, gpsLink), 0);
    // Registered after both connects, so their BTE_CONNECTION events stay out of the lists checked
    // below.
    HANDLE queue = listen();
    EXPECT_EQ(authenticate(scanner), ERROR_NOT_AUTHENTICATED) << "no PIN held";
    EXPECT_EQ(setPin(scanner, "4321"), 0);
    EXPECT_EQ(authenticate(scanner), ERROR_NOT_AUTHENTICATED) << "another PIN";
    // "12345" begins with the right PIN and "123" is the beginning of it. Both must fail, so the
    // lengths have to be compared as well as the bytes.
    EXPECT_EQ(setPin(scanner, "12345"), 0);
    EXPECT_EQ(authenticate(scanner), ERROR_NOT_AUTHENTICATED) << "a longer PIN";
    EXPECT_EQ(setPin(scanner, "123"), 0);
    EXPECT_EQ(authenticate(scanner), ERROR_NOT_AUTHENTICATED) << "a shorter PIN";
    EXPECT_FALSE(stack().hasLinkKey(scanner));
    // Failed attempts raise no events.
    EXPECT_TRUE(events(queue).empty());

    EXPECT_EQ(setPin(scanner, "1234"), 0);
    EXPECT_EQ(authenticate(scanner), 0);
    EXPECT_TRUE(stack().hasLinkKey(scanner));
    EXPECT_EQ(events(queue), (std::vector<std::pair<DWORD, BT_ADDR>>{{BTE_KEY_NOTIFY, scanner}}));

    BT_ADDR address = scanner;
    // With the PIN gone, only the link key made above can let the next call succeed.
    EXPECT_EQ(BthRevokePIN(&address), 0);
    EXPECT_EQ(authenticate(scanner), 0) << "the link key is enough";
    EXPECT_TRUE(events(queue).empty()) << "no new key, no notification";

    EXPECT_EQ(authenticate(gps), 0) << "a device without a PIN";
    EXPECT_TRUE(stack().hasLinkKey(gps));

    // The scanner's PIN was revoked earlier, so without the key nothing is left to authenticate
    // with, and the attempt below fails.
    EXPECT_EQ(BthRevokeLinkKey(&address), 0);
    EXPECT_FALSE(stack().hasLinkKey(scanner));
    // The second revocation succeeds but is silent: the list below holds one BTE_KEY_REVOKED, not
    // two.
    EXPECT_EQ(BthRevokeLinkKey(&address), 0) << "revoking what is not there succeeds";
    EXPECT_EQ(authenticate(scanner), ERROR_NOT_AUTHENTICATED);
    EXPECT_EQ(events(queue), (std::vector<std::pair<DWORD, BT_ADDR>>{{BTE_KEY_NOTIFY, gps},
                                                                      {BTE_KEY_REVOKED, scanner}}));
    // Neither device has a link, yet the result is ERROR_TIMEOUT and not the ERROR_NOT_FOUND the
    // scanner gave without one: being out of reach counts first.
    EXPECT_EQ(authenticate(away), ERROR_TIMEOUT);
    EXPECT_EQ(authenticate(nobody), ERROR_TIMEOUT);
    EXPECT_EQ(BthAuthenticate(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(BthRevokeLinkKey(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(PairingTest, LinkKeysPinsAndTheRadioModeLastAcrossPowerCycles) {
    EXPECT_EQ(setPin(scanner, "1234"), 0);
    // The GPS needs no PIN. This one is there to be revoked between the two restarts, while the
    // scanner's is kept throughout.
    EXPECT_EQ(setPin(gps, "0000"), 0);
    unsigned short link = 0;
    ASSERT_EQ(connect(scanner, link), 0);
    ASSERT_EQ(authenticate(scanner), 0);
    stack().setRadioMode(RadioMode::discoverable);
    device_.handheld().reboot();
    EXPECT_TRUE(stack().hasLinkKey(scanner));
    EXPECT_TRUE(stack().pins().holds(scanner, "1234")) << "a PIN is kept until it is revoked";
    EXPECT_TRUE(stack().pins().holds(gps, "0000"));
    EXPECT_EQ(stack().radioMode(), RadioMode::discoverable);
    EXPECT_FALSE(stack().linkTo(scanner)) << "links end with the power cycle";
    BT_ADDR address = gps;
    // Revoked after the reboot and checked after the reopen: a removal must last just as a stored
    // PIN does.
    EXPECT_EQ(BthRevokePIN(&address), 0);
    device_.reopen();
    EXPECT_TRUE(stack().hasLinkKey(scanner));
    EXPECT_TRUE(stack().pins().holds(scanner, "1234"));
    EXPECT_FALSE(stack().holdsPin(gps)) << "revoked in an earlier power cycle";
    // Links do not outlast the restart, and authentication needs one, so the test connects again
    // first.
    ASSERT_EQ(connect(scanner, link), 0);
    EXPECT_EQ(authenticate(scanner), 0);
    const auto pins = device_.handheld().root().stackPinsFile();
    // The file that keeps the PINs must have exactly owner read and write, with no bit for group
    // or others.
    EXPECT_EQ(fs::status(pins).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PairingTest, RadioModesReadAndSetThroughBthutilByOrdinal) {
    HMODULE bthutil = LoadLibraryW(u"bthutil.dll");
    ASSERT_NE(bthutil, nullptr);
    // Looked up by ordinal, not by name: 2 is the getter and 1 the setter. Swapping them would
    // call each through the wrong signature.
    auto getMode = reinterpret_cast<PFN_BthGetMode>(GetProcAddressW(bthutil, MAKEINTRESOURCEW(2)));
    auto setMode = reinterpret_cast<PFN_BthSetMode>(GetProcAddressW(bthutil, MAKEINTRESOURCEW(1)));
    ASSERT_TRUE(getMode && setMode);
    DWORD mode[2] = {0xCCCCCCCC, 0xCCCCCCCC};
    EXPECT_EQ(getMode(mode), 0);
    // Nothing has set a mode yet, so this is the one the radio starts in.
    EXPECT_EQ(mode[0], DWORD(BTH_CONNECTABLE));
    EXPECT_EQ(mode[1], 0xCCCCCCCCu);
    // Each mode differs from the one before it, so a setter that did nothing would be noticed at
    // once. The loop ends on the starting mode.
    for (DWORD set : {BTH_DISCOVERABLE, BTH_POWER_OFF, BTH_CONNECTABLE}) {
        EXPECT_EQ(setMode(set), 0);
        EXPECT_EQ(getMode(mode), 0);
        EXPECT_EQ(mode[0], set);
    }
    // 3 is the first value above the three modes.
    EXPECT_EQ(setMode(3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(getMode(nullptr), ERROR_INVALID_PARAMETER);
    // The world's mode is discoverable while the stack is down, so a wrongly accepted
    // BTH_POWER_OFF below would show as a changed mode.
    useWorld(R"({"radio": {"stackRunning": false, "mode": "discoverable"}})");
    mode[0] = 0xCCCCCCCC;
    EXPECT_EQ(getMode(mode), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(mode[0], 0xCCCCCCCCu);
    EXPECT_EQ(setMode(BTH_POWER_OFF), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(stack().radioMode(), RadioMode::discoverable);
    FreeLibrary(bthutil);
}

// Off ends every link; a device leaving range loses its own. Watchers hear of both.
TEST_F(PairingTest, LinksEndWithTheRadioOrTheRangeAndWatchersAreTold) {
    HANDLE queue = listen();
    std::vector<ReachChange> told;
    // The watch lasts as long as the returned object. `told` is declared first and so outlives it,
    // which the capture by reference needs.
    auto watch = stack().watchReach([&](const ReachChange& change) { told.push_back(change); });
    unsigned short gpsLink = 0, scannerLink = 0;
    ASSERT_EQ(connect(gps, gpsLink), 0);
    ASSERT_EQ(connect(scanner, scannerLink), 0);
    // Empties the queue of the two BTE_CONNECTION events so that the next check sees only the
    // disconnection.
    events(queue);

    EXPECT_TRUE(stack().setInRange(gps, false));
    EXPECT_FALSE(stack().reachable(gps));
    EXPECT_FALSE(stack().linkTo(gps));
    EXPECT_EQ(stack().linkTo(scanner), scannerLink);
    EXPECT_EQ(events(queue), (std::vector<std::pair<DWORD, BT_ADDR>>{{BTE_DISCONNECTION, gps}}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].why, ReachLoss::leftRange);
    EXPECT_EQ(told[0].address, gps);
    // An address the world does not have gives false, and watchers are not told: the count below
    // goes from 1 to 2 through the radio alone.
    EXPECT_FALSE(stack().setInRange(nobody, false));

    EXPECT_EQ(BthSetMode(BTH_POWER_OFF), 0);
    EXPECT_EQ(stack().linkCount(), 0u);
    // The GPS lost its link when it left range, so switching off disconnects only the scanner.
    EXPECT_EQ(events(queue), (std::vector<std::pair<DWORD, BT_ADDR>>{{BTE_DISCONNECTION, scanner}}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].why, ReachLoss::radioOff);
    EXPECT_FALSE(stack().reachable(scanner));

    EXPECT_EQ(BthSetMode(BTH_CONNECTABLE), 0);
    // Turning the radio on does not bring the GPS back into range; that was changed separately and
    // has to be undone separately.
    EXPECT_TRUE(stack().setInRange(gps, true));
    EXPECT_TRUE(stack().reachable(gps));
    EXPECT_EQ(connect(gps, gpsLink), 0);
    // Assigning an empty watch ends the old one. The GPS is linked at this point, so its leaving
    // range would otherwise be reported.
    watch = {};
    EXPECT_TRUE(stack().setInRange(gps, false));
    EXPECT_EQ(told.size(), 2u) << "a watch that ended hears nothing";
}

}  // namespace
}  // namespace pelmora::testing
