// PIN re-arming: which stack events hand which stored PIN to the stack.
#include "service_fixture.h"

namespace pelmora::testing {
namespace {

// The stored key names spell this address as twelve lower-case hex digits, so the two must change
// together. No test here stores a binding for otherDevice, so an event with its address finds no
// PIN.
constexpr BT_ADDR boundDevice = 0x0012ab34cd56ull;
constexpr BT_ADDR otherDevice = 0x00809825a1b2ull;

class PinRearmingTest : public ServiceTest {
protected:
    // Returns once the handheld is idle again, so the checks after it see what the service made of
    // the event. A time-out in settle() marks the test failed but does not stop the caller.
    void inject(DWORD eventId, BT_ADDR address) {
        stack().injectEvent(eventId, address);
        settle();
    }
    bool stackHolds(BT_ADDR address, const std::string& pin) {
        return stack().pins().holds(address, pin);
    }
};

// The stack receives the PIN's length, the event's address, the PIN bytes and zeros after them.
TEST_F(PinRearmingTest, KeyNotifyHandsOverTheStoredPinExactly) {
    storeBinding({.keyName = u"0012ab34cd56(1)", .port = u"COM6", .serverChannel = 1u, .pin = "4321"});
    bootAndSettle();
    inject(BTE_KEY_NOTIFY, boundDevice);

    auto held = stack().pins().held(boundDevice);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->length, 4);
    // Four initialisers fill the front and the other twelve bytes become zero, so one comparison
    // covers the PIN and the padding.
    const std::array<std::uint8_t, 16> expected{'4', '3', '2', '1'};
    EXPECT_TRUE(held->bytes == expected) << "PIN bytes or the zeros after them differ";
    // Nothing was cleared after the boot, so a count of one also shows that the restore pass
    // handed over no PIN by itself.
    EXPECT_EQ(stack().pins().handovers(), 1u);
}

// The stack going down breaks the socket the service made; the PIN still reaches the stack
// that runs again, through a new socket.
TEST_F(PinRearmingTest, AStackThatWentDownAndCameBackStillGetsThePin) {
    storeBinding({.keyName = u"0012ab34cd56(1)", .port = u"COM6", .serverChannel = 1u, .pin = "4321"});
    // Copies the whole world, changes one flag and puts it back, so the other settings stay as
    // they were.
    const auto setStackRunning = [&](bool running) {
        auto world = stack().world();
        world.radio.stackRunning = running;
        stack().setWorld(world);
    };
    const struct {
        const char* what;
        bool downAtBoot;
    } cases[] = {{"down and up after the service started", false}, {"down while the service started", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.downAtBoot) setStackRunning(false);
        bootAndSettle();
        // What was handed over up to here no longer counts, so the PIN found below must come from
        // the injected event. The first case takes the stack down only after this, with the
        // service already waiting.
        stack().pins().clear();
        if (!c.downAtBoot) setStackRunning(false);
        setStackRunning(true);
        inject(BTE_KEY_NOTIFY, boundDevice);
        EXPECT_TRUE(stackHolds(boundDevice, "4321"));
        // The new socket serves the next events too.
        stack().pins().clear();
        inject(BTE_MODE_CHANGE, boundDevice);
        EXPECT_TRUE(stackHolds(boundDevice, "4321"));
        shutdown();
    }
}

struct EventCase {
    const char* what;
    DWORD eventId;
    BT_ADDR address;
    bool handsOver;
};

TEST_F(PinRearmingTest, OnlyRoleSwitchModeChangeAndKeyNotifyOfABoundDevice) {
    const EventCase cases[] = {
        {"role switch", BTE_ROLE_SWITCH, boundDevice, true},
        {"mode change", BTE_MODE_CHANGE, boundDevice, true},
        {"key notify", BTE_KEY_NOTIFY, boundDevice, true},
        {"connection", BTE_CONNECTION, boundDevice, false},
        {"disconnection", BTE_DISCONNECTION, boundDevice, false},
        {"page time-out", BTE_PAGE_TIMEOUT, boundDevice, false},
        {"key revoked", BTE_KEY_REVOKED, boundDevice, false},
        {"stack up", BTE_STACK_UP, boundDevice, false},
        {"role switch of an unbound device", BTE_ROLE_SWITCH, otherDevice, false},
    };
    storeBinding({.keyName = u"0012ab34cd56(1)", .port = u"COM6", .serverChannel = 1u, .pin = "2468"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bootAndSettle();
        stack().pins().clear();  // the stack keeps PINs across power cycles: the last case's
        inject(c.eventId, c.address);
        // clear() has put the counter back to zero, so each case counts only its own event, and a
        // second handover for one event would show.
        EXPECT_EQ(stack().pins().handovers(), c.handsOver ? 1u : 0u);
        EXPECT_EQ(stackHolds(c.address, "2468"), c.handsOver);
        // The loop goes on after an event it dropped.
        inject(BTE_KEY_NOTIFY, boundDevice);
        // In a dropped case the stack held nothing until now, so this PIN shows that the worker
        // still reads events.
        EXPECT_TRUE(stackHolds(boundDevice, "2468"));
        shutdown();
    }
}

// The event carries the address in two halves; the upper one holds the NAP's 16 bits whole.
// A decoy bound under the NAP's low byte alone would take the PIN if a bit of it were lost.
TEST_F(PinRearmingTest, AnAddressWhoseUpperSixteenBitsPassAByteFindsItsOwnPin) {
    // The upper half is 0xa4c1 and the lower 0x38123456. Cut to its low byte, the upper half would
    // be 0x00c1, and the address 0x00c138123456 would find the decoy's PIN 8642.
    constexpr BT_ADDR wideNap = 0xa4c138123456ull;
    storeBinding({.keyName = u"a4c138123456(1)", .port = u"COM6", .serverChannel = 1u, .pin = "7531"});
    storeBinding({.keyName = u"00c138123456(1)", .port = u"COM7", .serverChannel = 1u, .pin = "8642"});
    bootAndSettle();
    inject(BTE_KEY_NOTIFY, wideNap);
    EXPECT_EQ(stack().pins().handovers(), 1u);
    EXPECT_TRUE(stackHolds(wideNap, "7531"));
}

// The bindings are written first and the raw values over them, so a raw value can spoil one part
// of a good binding. An empty expected means that the device must get no PIN at all, not just a
// different one.
struct StoredPinCase {
    const char* what;
    std::vector<StoredBinding> bindings;
    // Raw values written after the bindings: key, value name, type, data.
    std::vector<std::tuple<std::u16string, std::u16string, DWORD, std::vector<BYTE>>> raw;
    std::optional<std::string> expected;
};

std::vector<BYTE> dwordBytes(DWORD value) { return emu::registry::dwordData(value); }

// CryptProtectData allocates the output, so it is copied and then released with LocalFree. The
// const_cast only fits the API's non-const input field. Failure gives an empty vector.
std::vector<BYTE> protectedBytes(const std::vector<BYTE>& plain) {
    DATA_BLOB in{DWORD(plain.size()), const_cast<BYTE*>(plain.data())};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return {};
    std::vector<BYTE> bytes(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

TEST_F(PinRearmingTest, TheFirstUsableStoredPinOfTheDevice) {
    const std::u16string key1 = u"0012ab34cd56(1)";
    const std::u16string key3 = u"0012ab34cd56(3)";
    const std::vector<BYTE> fivePlainBytes = {'1', '2', '3', '4', '5'};
    // The length cases mark the limits: pinlen 2 cuts 4321 to 43 and a PIN of 16 is taken whole,
    // while 0, 17 and a pinlen of two bytes give no PIN.
    const StoredPinCase cases[] = {
        {"only the second key has a PIN",
         {{.keyName = key1, .port = u"COM6", .serverChannel = 1u}, {.keyName = key3, .port = u"COM5", .serverChannel = 3u, .pin = "9876"}}, {}, "9876"},
        {"both have one: the first in registry order",
         {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "1111"}, {.keyName = key3, .port = u"COM5", .serverChannel = 3u, .pin = "3333"}},
         {}, "1111"},
        {"sixteen characters", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "0123456789abcdef"}}, {},
         "0123456789abcdef"},
        {"a shorter pinlen takes the first bytes", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "4321"}},
         {{key1, u"pinlen", REG_DWORD, dwordBytes(2)}}, "43"},
        {"a pin that does not unprotect", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "4321"}},
         {{key1, u"pin", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}}}, std::nullopt},
        {"a pin sealed at another size", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "4321"}},
         {{key1, u"pin", REG_BINARY, protectedBytes(fivePlainBytes)}}, std::nullopt},
        {"pinlen 0", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "4321"}},
         {{key1, u"pinlen", REG_DWORD, dwordBytes(0)}}, std::nullopt},
        {"pinlen 17", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "4321"}},
         {{key1, u"pinlen", REG_DWORD, dwordBytes(17)}}, std::nullopt},
        {"pinlen of two bytes", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u, .pin = "4321"}},
         {{key1, u"pinlen", REG_BINARY, {4, 0}}}, std::nullopt},
        {"no pinlen", {{.keyName = key1, .port = u"COM6", .serverChannel = 1u}},
         {{key1, u"pin", REG_BINARY, {}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the 3333 stored under key3 by the second case could still be found when a
        // later case expects no PIN.
        registry().deleteKey(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY);
        for (const auto& binding : c.bindings) storeBinding(binding);
        for (const auto& [key, name, type, data] : c.raw)
            registry().setValue(HKEY_LOCAL_MACHINE, keyPath(key), name, type, data);
        bootAndSettle();
        stack().pins().clear();  // the stack keeps PINs across power cycles: the last case's
        inject(BTE_MODE_CHANGE, boundDevice);
        if (c.expected) {
            EXPECT_TRUE(stackHolds(boundDevice, *c.expected)) << "not the expected PIN";
        } else {
            EXPECT_FALSE(stack().pins().holdsAny(boundDevice)) << "a PIN was handed over";
        }
        shutdown();
    }
}

TEST_F(PinRearmingTest, NoPinReachesTheDebugOutput) {
    // These digits must not occur in the key name or another logged value, or an ordinary line
    // would fail the test.
    storeBinding({.keyName = u"0012ab34cd56(1)", .port = u"COM6", .serverChannel = 1u, .pin = "735190"});
    bootAndSettle();
    for (DWORD id : {BTE_CONNECTION, BTE_ROLE_SWITCH, BTE_MODE_CHANGE, BTE_KEY_NOTIFY})
        inject(id, boundDevice);
    shutdown();
    EXPECT_FALSE(stack().pins().holdsAny(boundDevice)) << "the stack's PINs outlived the cycle";
    // Searched after the shutdown, so the lines written while the service stops are covered too.
    // Only the bool goes into the expectation, so a failure does not print the debug text.
    const bool pinInOutput = debugText().find("735190") != std::string::npos;
    EXPECT_FALSE(pinInOutput);
}

}  // namespace
}  // namespace pelmora::testing
