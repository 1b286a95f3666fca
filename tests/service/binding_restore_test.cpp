// The restore pass at boot: which stored bindings get their port again, with which record,
// which are deleted and which are left alone.
#include <algorithm>

#include "service_fixture.h"

namespace pelmora::testing {
namespace {

using emu::devices::ActiveDevice;

struct ExpectedPort {
    std::u16string keyName;
    std::u16string name;  // the device it becomes
    int channel;
    BT_ADDR device;
    GUID uuid;
};

const ActiveDevice* findPort(const std::vector<ActiveDevice>& ports, const std::u16string& name) {
    for (const auto& port : ports)
        if (port.name == name) return &port;
    return nullptr;
}

class BindingRestoreTest : public ServiceTest {};

// Every kind of stored binding in one store, in enumeration order, so that the pass also shows
// that a deleted key hides neither the next key nor the state of the record.
TEST_F(BindingRestoreTest, EveryKindOfBindingInOnePass) {
    const std::u16string overLong(60, u'f');
    const std::vector<StoredBinding> stored = {
        {.keyName = u"0012ab34cd56(1)", .port = u"COM6", .serverChannel = 1u},
        {.keyName = u"001e3c9a0d21(3)", .port = u"COM4", .serverChannel = 3u},  // made short below: RFCOMM UUID
        {.keyName = u"000b0d4e7f10(2)", .port = u"COM5", .serverChannel = 2u},  // its record is clean again
        {.keyName = u"00809825a1b2(1)", .port = u"COM3", .serverChannel = 1u},  // the infrared driver holds COM3
        {.keyName = u"00809825a1b2(4)", .port = u"COM7", .serverChannel = 4u},  // right after a deleted key
        {.keyName = u"0012ab34cd56(9)", .port = u"LPT1", .serverChannel = 9u},
        {.keyName = u"0012ab34cd56(8)", .port = u"com8", .serverChannel = 8u},
        {.keyName = u"0012ab34cd56(7)", .name = u"GPS", .serverChannel = 7u},  // stopped before its port
        {.keyName = u"0012ab34cd56(5)", .name = u"GPS", .port = u"COM8"},  // an older save stopped before its channel
        {.keyName = u"001e3c9a0d21(6)", .port = u"COM7", .serverChannel = 6u},  // a second binding on COM7
        {.keyName = overLong, .port = u"COM9", .serverChannel = 1u},  // foreign, does not fit the buffer
        {.keyName = u"0012ab34cd56(2)", .port = u"COMA", .serverChannel = 2u},  // after the foreign key: COM0
    };
    for (const auto& binding : stored) storeBinding(binding);
    registry().setValue(HKEY_LOCAL_MACHINE, keyPath(u"001e3c9a0d21(3)"), STORE_VALUE_SERVER_CHANNEL,
                        REG_DWORD, std::vector<BYTE>{3, 0});
    bootAndSettle();

    const std::vector<ExpectedPort> restored = {
        {u"0012ab34cd56(1)", u"COM6:", 1, 0x0012ab34cd56ull, zeroUuid},
        {u"001e3c9a0d21(3)", u"COM4:", 0, 0x001e3c9a0d21ull, rfcommUuid},
        {u"000b0d4e7f10(2)", u"COM5:", 2, 0x000b0d4e7f10ull, zeroUuid},
        {u"00809825a1b2(4)", u"COM7:", 4, 0x00809825a1b2ull, zeroUuid},
        {u"0012ab34cd56(2)", u"COM0:", 2, 0x0012ab34cd56ull, zeroUuid},
    };
    const auto ports = bluetoothPorts();
    EXPECT_EQ(ports.size(), restored.size());
    for (const auto& expected : restored) {
        SCOPED_TRACE(std::string(expected.keyName.begin(), expected.keyName.end()));
        const ActiveDevice* port = findPort(ports, expected.name);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->driverFile, u"btd.dll");
        EXPECT_EQ(port->portRecord->channel, expected.channel);
        EXPECT_EQ(port->portRecord->flocal, 0);
        EXPECT_EQ(port->portRecord->device, expected.device);
        EXPECT_TRUE(sameGuid(port->portRecord->uuidService, expected.uuid));
        EXPECT_EQ(port->portRecord->imtu, 0);
        EXPECT_EQ(port->portRecord->uiportflags, 0u);
        EXPECT_EQ(dwordValue(expected.keyName, STORE_VALUE_PORT_HANDLE), port->handle);
    }

    for (const char16_t* deleted : {u"00809825a1b2(1)", u"001e3c9a0d21(6)"})
        EXPECT_FALSE(bindingExists(deleted)) << "refused binding kept";
    const auto lines = handheld().get<emu::kernel::DebugOutput>().lines();
    for (const std::string incomplete : {"0012ab34cd56(7)", "0012ab34cd56(5)"}) {
        EXPECT_FALSE(bindingExists(std::u16string(incomplete.begin(), incomplete.end())))
            << incomplete << ": incomplete binding kept";
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "Removing incomplete binding key: " + incomplete),
                  1)
            << incomplete;
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Removing"); }),
              2)
        << "only the incomplete keys are removed with a line";
    for (const std::u16string& untouched :
         {std::u16string(u"0012ab34cd56(9)"), std::u16string(u"0012ab34cd56(8)"), overLong}) {
        EXPECT_TRUE(bindingExists(untouched));
        EXPECT_FALSE(dwordValue(untouched, STORE_VALUE_PORT_HANDLE)) << "skipped key was changed";
    }
}

// A "ServerChannel" of fewer than four bytes is no channel: the port is made as for a key
// without one, channel 0 and the RFCOMM UUID.
TEST_F(BindingRestoreTest, AShortServerChannelCountsAsMissing) {
    const struct {
        const char16_t* keyName;
        const char16_t* port;
        std::vector<BYTE> channel;
    } cases[] = {
        {u"0012ab34cd56(5)", u"COM5", {5}},
        {u"001e3c9a0d21(5)", u"COM6", {5, 0}},
        {u"000b0d4e7f10(5)", u"COM7", {5, 0, 0}},
    };
    for (const auto& c : cases) {
        storeBinding({.keyName = c.keyName, .port = c.port});
        registry().setValue(HKEY_LOCAL_MACHINE, keyPath(c.keyName), STORE_VALUE_SERVER_CHANNEL,
                            REG_DWORD, c.channel);
    }
    bootAndSettle();

    const auto ports = bluetoothPorts();
    EXPECT_EQ(ports.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel.size());
        const ActiveDevice* port = findPort(ports, std::u16string(c.port) + u":");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->portRecord->channel, 0);
        EXPECT_TRUE(sameGuid(port->portRecord->uuidService, rfcommUuid));
    }
}

TEST_F(BindingRestoreTest, EmptyOrMissingContainerRestoresNothingAndTheServiceStillListens) {
    for (bool withContainer : {false, true}) {
        SCOPED_TRACE(withContainer ? "empty container" : "no container");
        if (withContainer) registry().createKey(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY);
        bootAndSettle();
        EXPECT_TRUE(bluetoothPorts().empty());
        EXPECT_EQ(stack().notifications().size(), 1u) << "the event loop did not start";
        shutdown();
    }
}

// The port index is the character after "COM"; COM12 takes index 1 once nothing else holds it.
TEST_F(BindingRestoreTest, PortNamesReadByTheirFourthCharacter) {
    registry().deleteKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Serial");
    storeBinding({.keyName = u"0012ab34cd56(1)", .port = u"COM12", .serverChannel = 1u});
    bootAndSettle();
    const auto ports = bluetoothPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, u"COM1:");
}

// The PortHandle of an earlier power cycle is replaced by the handle of this one.
TEST_F(BindingRestoreTest, EachBootStoresTheFreshHandle) {
    storeBinding({.keyName = u"0012ab34cd56(1)", .port = u"COM6", .serverChannel = 1u});
    bootAndSettle();
    const auto first = dwordValue(u"0012ab34cd56(1)", STORE_VALUE_PORT_HANDLE);
    reboot();
    settle();
    const auto ports = bluetoothPorts();
    ASSERT_EQ(ports.size(), 1u);
    const auto second = dwordValue(u"0012ab34cd56(1)", STORE_VALUE_PORT_HANDLE);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, ports[0].handle);
    EXPECT_NE(*first, *second);
}

// A handle that cannot be stored leaves the old one; the port exists all the same.
TEST_F(BindingRestoreTest, FailedHandleWriteKeepsTheOldHandleAndThePort) {
    storeBinding({.keyName = u"0012ab34cd56(1)", .port = u"COM6", .serverChannel = 1u});
    registry().setValue(HKEY_LOCAL_MACHINE, keyPath(u"0012ab34cd56(1)"), STORE_VALUE_PORT_HANDLE,
                        REG_DWORD, emu::registry::dwordData(0x4242));
    registry().failValueWrites(STORE_VALUE_PORT_HANDLE, ERROR_CANTWRITE);
    bootAndSettle();
    registry().failValueWrites(STORE_VALUE_PORT_HANDLE, ERROR_SUCCESS);
    EXPECT_EQ(dwordValue(u"0012ab34cd56(1)", STORE_VALUE_PORT_HANDLE), DWORD(0x4242));
    const auto ports = bluetoothPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, u"COM6:");
    EXPECT_TRUE(bindingExists(u"0012ab34cd56(1)"));
}

}  // namespace
}  // namespace pelmora::testing
