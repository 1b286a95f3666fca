// Loading, saving, deleting and moving bindings: the store, the registered ports and the table
// kept in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "applet/applet_state.h"
#include "applet/device_list.h"
#include "applet/device_store.h"
#include "applet/device_table.h"
#include "applet/resource_ids.h"
#include "applet/selected_binding.h"
#include "applet/string_catalogue.h"
#include "applet_fixture.h"
#include "common/protected_pin.h"
#include "emulator/devices/device_manager.h"
#include "emulator/registry/registry.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

namespace pelmora::testing {
namespace {

constexpr DWORD foreignHandle = 0x7777;

// A binding lives in three places, and the helpers fill them separately: storeBinding() the
// registry, registerPort() the device manager, addEntry() and resetDeviceTable() the table. The
// tests join them by hand, putting the handle from registerPort() into the entry's portHandle,
// because delete and change of port find the old port through that handle.
class DeviceStoreTest : public AppletFixture {
protected:
    void SetUp() override {
        AppletFixture::SetUp();
        // The page is kept in devicesPage, where changeSelectedPort() finds the selection even
        // when it is called with another window as the owner.
        devicesPage = createPage(IDD_DEVICES_PAGE);
        addDeviceListColumns(devicesPage);
    }

    // Other drivers have active devices too, such as the built-in serial driver on COM1, so the
    // list is cut down to those of btd.dll before a test counts them.
    std::vector<emu::devices::ActiveDevice> btdPorts() {
        std::vector<emu::devices::ActiveDevice> ports;
        for (auto& device : device.handheld().get<emu::devices::DeviceManager>().activeDevices())
            if (device.driverFile == u"btd.dll") ports.push_back(device);
        return ports;
    }
    // Gives 0 when the index is refused. The handle is narrowed to a DWORD because the table and
    // the "PortHandle" value keep it in that form; the calls to DeregisterDevice() widen it again
    // through UINT_PTR.
    DWORD registerPort(int index, int channel, BT_ADDR address) {
        PORTEMUPortParams record{};
        record.channel = channel;
        record.device = address;
        return (DWORD)(UINT_PTR)RegisterDevice(u"COM", index, u"btd.dll", (DWORD_PTR)&record);
    }
    int addEntry(const char16_t* key, const char16_t* text, BT_ADDR address, int channel,
                 const char16_t* name) {
        DeviceEntry entry;
        std::memset(&entry, 0, sizeof(entry));
        wcscpy(entry.addressKey, key);
        wcscpy(entry.addressText, text);
        wcscpy(entry.name, name);
        entry.address = address;
        entry.serverChannel = channel;
        return appendDeviceEntry(&entry, 1);
    }
    // Saves entry `entry` on COM `portIndex`, with `pin` unless it is null.
    int save(int portIndex, int entry, const char* pin) {
        const DeviceEntry& saved = deviceTable.entries[entry];
        ServiceBinding binding;
        std::memset(&binding, 0, sizeof(binding));
        binding.address = saved.address;
        std::memcpy(binding.addressKey, saved.addressKey, sizeof(binding.addressKey));
        binding.serverChannel = saved.serverChannel;
        std::memcpy(binding.name, saved.name, sizeof(binding.name));
        binding.portIndex = portIndex;
        binding.portHandle = saved.portHandle;
        return saveBinding(&binding, pin, pin ? (int)std::strlen(pin) : 0);
    }
    // The full plaintext buffer is compared, padding included, so "1234" must be followed by
    // zeros. The PIN given here must be no longer than PIN_PLAINTEXT_BYTES.
    bool pinStoredIs(const std::u16string& keyName, const char* pin) {
        auto blob = storedBytes(keyName, u"pin");
        char plaintext[PIN_PLAINTEXT_BYTES];
        if (blob.empty() || !unprotectPin(blob.data(), (DWORD)blob.size(), plaintext)) return false;
        char expected[PIN_PLAINTEXT_BYTES] = {};
        std::memcpy(expected, pin, std::strlen(pin));
        return std::memcmp(plaintext, expected, sizeof(expected)) == 0 &&
               storedDword(keyName, u"pinlen") == DWORD(std::strlen(pin));
    }
    bool debugSaid(const std::string& line) {
        for (const auto& said : debugLines())
            if (said == line) return true;
        return false;
    }
};

TEST_F(DeviceStoreTest, LoadTakesWhateverValuesEachKeyHolds) {
    storeBinding({u"0012ab34cd56(3)", u"GPS", u"COM5", 3, foreignHandle});
    storeBinding({u"000b0d4e7f10(2)", u"Scanner", u"COM7", 2, std::nullopt});
    // A channel that is no DWORD: the name still carries it.
    storeBinding({u"00809825a1b2(7)", u"Printer", u"COM8", std::nullopt, std::nullopt});
    // Two bytes of type REG_BINARY stand where a DWORD is expected. As the value exists, the key
    // does not count as incomplete, and the channel is read from the key name instead: "(7)" gives
    // 7. With no such value the key would be removed, as the next test shows.
    registry().setValue(HKEY_LOCAL_MACHINE, bindingKeyPath(u"00809825a1b2(7)"), u"ServerChannel",
                        REG_BINARY, std::vector<BYTE>{7, 0});
    // Foreign keys: a name that is no address, and a port longer than the field.
    storeBinding({u"zz-not-an-address", std::u16string(511, u'n'), u"COM9-and-a-long-tail-x", 1, 0});

    // The rows follow the order in which the keys were created, not their names: 0012ab34cd56 was
    // stored before 000b0d4e7f10 and is row 0. The foreign key counts as a binding too.
    EXPECT_EQ(resetDeviceTable(devicesPage), 4);
    ASSERT_EQ(deviceTable.rowCount, 4);
    const DeviceEntry& gps = deviceTable.entries[deviceTable.rows[0]];
    EXPECT_EQ(std::u16string(gps.addressText), u"00:12:ab:34:cd:56");
    EXPECT_EQ(std::u16string(gps.addressKey), u"0012ab34cd56");
    EXPECT_EQ(std::u16string(gps.name), u"GPS");
    EXPECT_EQ(std::u16string(gps.port), u"COM5");
    EXPECT_EQ(gps.address, 0x0012ab34cd56ull);
    EXPECT_EQ(gps.serverChannel, 3);
    EXPECT_EQ(gps.portHandle, foreignHandle);
    EXPECT_EQ(gps.sppFound, 0);

    const DeviceEntry& scanner = deviceTable.entries[deviceTable.rows[1]];
    EXPECT_EQ(std::u16string(scanner.port), u"COM7");
    EXPECT_EQ(scanner.portHandle, 0u) << "no handle stored";

    EXPECT_EQ(deviceTable.entries[deviceTable.rows[2]].serverChannel, 7);

    const DeviceEntry& foreign = deviceTable.entries[deviceTable.rows[3]];
    // A key name that cannot be read as an address gives address 0, but the binding still gets its
    // entry and its row.
    EXPECT_EQ(foreign.address, 0u);
    EXPECT_EQ(std::u16string(foreign.name).size(), 511u) << "a 511-character name loads whole";
    // The field has room for 20 characters with the terminator, so 19 of the 22 stored ones
    // remain.
    EXPECT_EQ(std::u16string(foreign.port), u"COM9-and-a-long-tai") << "cut to the field";

    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    EXPECT_EQ(listRows(devicesPage)[1], (ListRow{u"Scanner", u"00:0b:0d:4e:7f:10", u"COM7"}));
}

// A save stopped by a kill leaves a key without "Port" (or, made by an older save, without
// "ServerChannel"): the load makes no row of it, removes it and says so, and the keys after it
// load all the same.
TEST_F(DeviceStoreTest, LoadRemovesEveryIncompleteKey) {
    // Four incomplete keys stand in a row between two complete ones. When a key is deleted during
    // an enumeration by index, those behind it move down by one, and a loop that advanced all the
    // same would step over the next.
    const std::vector<StoredBinding> incomplete = {
        {u"000000000002(1)"},                                            // created, nothing written
        {u"000000000003(1)", u"Name only"},
        {u"000000000004(1)", u"All but the port", std::nullopt, 1, 0x10044, "1234"},
        {u"000000000005(1)", u"No channel", u"COM6", std::nullopt, std::nullopt, "1234"},
    };
    storeBinding({u"000000000001(1)", u"First", u"COM5", 1, 0});
    for (const auto& binding : incomplete) storeBinding(binding);
    storeBinding({u"000000000006(1)", u"Last", u"COM7", 1, 0});

    EXPECT_EQ(resetDeviceTable(devicesPage), 2);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    const std::vector<ListRow> rows = {{u"First", u"00:00:00:00:00:01", u"COM5"},
                                       {u"Last", u"00:00:00:00:00:06", u"COM7"}};
    EXPECT_EQ(listRows(devicesPage), rows);
    const auto lines = debugLines();
    for (const auto& binding : incomplete) {
        const std::string name(binding.keyName.begin(), binding.keyName.end());
        EXPECT_FALSE(keyExists(binding.keyName)) << name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "Removing incomplete binding key: " + name),
                  1)
            << name;
    }
    EXPECT_TRUE(keyExists(u"000000000001(1)"));
    EXPECT_TRUE(keyExists(u"000000000006(1)"));
}

TEST_F(DeviceStoreTest, SaveWritesEveryValueInOrder) {
    int entry = addEntry(u"0012ab34cd56", u"00:12:ab:34:cd:56", 0x0012ab34cd56ull, 1,
                         u"GPS Serial Port");
    deviceTable.entries[entry].portHandle = 0x10044;
    ASSERT_EQ(save(6, entry, "1234"), 1);

    // "Port" last: until it is written the key is incomplete to every reader.
    auto names = valueNames(u"0012ab34cd56(1)");
    const std::vector<std::u16string> expected = {u"Name",          u"pin",        u"pinlen",
                                                  u"ServerChannel", u"PortHandle", u"Port"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(storedBytes(u"0012ab34cd56(1)", u"Name").size(), 1024u) << "the whole name field";
    // "COM6" and the terminator are 5 characters of two bytes. Unlike the name, the port is stored
    // at the length of its text and not of its field.
    EXPECT_EQ(storedBytes(u"0012ab34cd56(1)", u"Port").size(), 10u) << "COM6 and its terminator";
    EXPECT_EQ(storedText(u"0012ab34cd56(1)", u"Port"), u"COM6");
    EXPECT_EQ(storedDword(u"0012ab34cd56(1)", u"ServerChannel"), 1u);
    EXPECT_EQ(storedDword(u"0012ab34cd56(1)", u"PortHandle"), 0x10044u);
    EXPECT_TRUE(pinStoredIs(u"0012ab34cd56(1)", "1234"));
    EXPECT_EQ(std::u16string(deviceTable.entries[entry].port), u"") << "the caller sets the port";
}

TEST_F(DeviceStoreTest, SavingAgainWithoutAPinKeepsTheStoredPin) {
    int entry = addEntry(u"0012ab34cd56", u"00:12:ab:34:cd:56", 0x0012ab34cd56ull, 1, u"GPS");
    ASSERT_EQ(save(6, entry, "0000"), 1);
    // Passing no PIN leaves "pin" and "pinlen" alone while the port is written anew. Once the key
    // has been deleted, the same call leaves both values absent: the PIN is kept in the key and is
    // not brought back from elsewhere.
    ASSERT_EQ(save(8, entry, nullptr), 1);
    EXPECT_EQ(storedText(u"0012ab34cd56(1)", u"Port"), u"COM8");
    EXPECT_TRUE(pinStoredIs(u"0012ab34cd56(1)", "0000"));

    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)");
    ASSERT_EQ(save(7, entry, nullptr), 1);
    EXPECT_TRUE(storedBytes(u"0012ab34cd56(1)", u"pin").empty());
    EXPECT_FALSE(storedDword(u"0012ab34cd56(1)", u"pinlen").has_value());
}

TEST_F(DeviceStoreTest, SaveStopsAtTheFirstValueThatCannotBeWritten) {
    int entry = addEntry(u"0012ab34cd56", u"00:12:ab:34:cd:56", 0x0012ab34cd56ull, 1, u"GPS");
    // Each case gives the value whose write fails and the values expected to be there by then. The
    // lists follow the order of the save, so they have to change together with it.
    const struct {
        const char16_t* failing;
        std::vector<std::u16string> written;
    } cases[] = {
        {u"Name", {}},
        {u"pin", {u"Name"}},
        {u"pinlen", {u"Name", u"pin"}},
        {u"ServerChannel", {u"Name", u"pin", u"pinlen"}},
        {u"PortHandle", {u"Name", u"pin", u"pinlen", u"ServerChannel"}},
        {u"Port", {u"Name", u"pin", u"pinlen", u"ServerChannel", u"PortHandle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.failing, c.failing + std::char_traits<char16_t>::length(c.failing)));
        // Starts the round without a key, so that the values found come from this save alone. The
        // result is not checked, because the first round has no key to delete.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)");
        registry().failValueWrites(c.failing, ERROR_CANTWRITE);
        EXPECT_EQ(save(6, entry, "1234"), 0);
        // ERROR_SUCCESS lifts the injected failure. Left in place, the one on "Name" would stop
        // the following rounds at "Name" as well, before they reach their own value.
        registry().failValueWrites(c.failing, ERROR_SUCCESS);
        EXPECT_EQ(valueNames(u"0012ab34cd56(1)"), c.written) << "values before the failure stay";
    }

    // A key saved before loses its port first: a failed save again leaves no mix of old and
    // new values that would pass for a binding.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)");
    ASSERT_EQ(save(6, entry, "1234"), 1);
    registry().failValueWrites(u"ServerChannel", ERROR_CANTWRITE);
    // When "ServerChannel" fails, the new name, PIN and length are already written. Had "Port"
    // still said COM6, the key would pass for complete with 5678 beside the old port; without it
    // the next load removes the key.
    EXPECT_EQ(save(8, entry, "5678"), 0);
    registry().failValueWrites(u"ServerChannel", ERROR_SUCCESS);
    EXPECT_EQ(storedText(u"0012ab34cd56(1)", u"Port"), std::nullopt);
}

TEST_F(DeviceStoreTest, DeleteMovesLaterRowsUpAndKeepsTheEntry) {
    storeBinding({u"000000000001(1)", u"One", u"COM5", 1, 0});
    storeBinding({u"000000000002(1)", u"Two", u"COM6", 1, 0});
    storeBinding({u"000000000003(1)", u"Three", u"COM7", 1, 0});
    resetDeviceTable(devicesPage);
    // The service registered the first binding's port at boot.
    DWORD handle = registerPort(5, 1, 1);
    ASSERT_NE(handle, 0u);
    // The store holds 0 for this binding, so the live handle is put into the table by hand; the
    // delete deregisters the port through it.
    deviceTable.entries[0].portHandle = handle;
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);

    selectRow(devicesPage, 0);
    deleteSelectedBinding(devicesPage);

    EXPECT_EQ(deviceTable.entryCount, 3);
    EXPECT_EQ(deviceTable.rowCount, 2);
    // The rows showed entries 0, 1 and 2 and now show 1 and 2. The entries themselves do not move,
    // so an entry index stays valid across a delete while a row number may not.
    EXPECT_EQ(deviceTable.rows[0], 1);
    EXPECT_EQ(deviceTable.rows[1], 2);
    EXPECT_EQ(std::u16string(deviceTable.entries[0].port), u"COM5") << "the entry stays as it was";
    EXPECT_EQ(deviceTable.entries[0].portHandle, handle);
    const std::vector<ListRow> rows = {{u"Two", u"00:00:00:00:00:02", u"COM6"},
                                       {u"Three", u"00:00:00:00:00:03", u"COM7"}};
    EXPECT_EQ(listRows(devicesPage), rows);
    EXPECT_FALSE(keyExists(u"000000000001(1)"));
    EXPECT_TRUE(btdPorts().empty()) << "the port is gone";
    EXPECT_TRUE(debugSaid("Deleting key: 000000000001(1)"));
    EXPECT_TRUE(presenter->shown().empty());
    // The deleted entry still takes part in the duplicate test.
    deviceTable.entries[3] = deviceTable.entries[0];
    EXPECT_EQ(isDuplicateAddress(3), 1);
}

TEST_F(DeviceStoreTest, DeleteOfAMissingKeyStillRemovesPortAndRow) {
    storeBinding({u"000000000001(1)", u"One", u"COM5", 1, 0});
    resetDeviceTable(devicesPage);
    deviceTable.entries[0].portHandle = registerPort(5, 1, 1);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    // Takes the binding key away together with its parent, so the delete below finds nothing in
    // the store. The port and the row have to go all the same, or the row could not be removed
    // from the list.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device"),
              ERROR_SUCCESS);
    selectRow(devicesPage, 0);
    deleteSelectedBinding(devicesPage);
    EXPECT_EQ(deviceTable.rowCount, 0);
    EXPECT_TRUE(listRows(devicesPage).empty());
    EXPECT_TRUE(btdPorts().empty());
}

TEST_F(DeviceStoreTest, ChangeOfPortMovesPortStoreAndRow) {
    // The key lacks "PortHandle": the change adds it.
    storeBinding({u"0012ab34cd56(3)", u"GPS", u"COM5", 3, std::nullopt});
    resetDeviceTable(devicesPage);
    deviceTable.entries[0].portHandle = registerPort(5, 3, 0x0012ab34cd56ull);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    selectRow(devicesPage, 0);

    ASSERT_EQ(changeSelectedPort(devicesPage, u"COM8"), 1);

    auto ports = btdPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, u"COM8:");
    EXPECT_EQ(ports[0].portRecord->channel, 3);
    EXPECT_EQ(ports[0].portRecord->device, 0x0012ab34cd56ull);
    EXPECT_EQ(storedText(u"0012ab34cd56(3)", u"Port"), u"COM8");
    // After a move the same handle has to stand in the device manager, the entry and the store. An
    // old one left in the table would make the next delete or move miss the port, and one left in
    // the store would come back with the next load.
    EXPECT_EQ(storedDword(u"0012ab34cd56(3)", u"PortHandle"), ports[0].handle);
    EXPECT_EQ(storedDword(u"0012ab34cd56(3)", u"ServerChannel"), 3u);
    EXPECT_EQ(deviceTable.entries[0].portHandle, ports[0].handle);
    EXPECT_EQ(listRows(devicesPage)[0].port, u"COM8");
    EXPECT_TRUE(presenter->shown().empty());
}

TEST_F(DeviceStoreTest, ChangeOfPortWithoutSelectionDoesNothing) {
    storeBinding({u"0012ab34cd56(3)", u"GPS", u"COM5", 3, 0});
    resetDeviceTable(devicesPage);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    EXPECT_EQ(changeSelectedPort(devicesPage, u"COM8"), 0);
    EXPECT_EQ(storedText(u"0012ab34cd56(3)", u"Port"), u"COM5");
    EXPECT_TRUE(btdPorts().empty());
    EXPECT_TRUE(presenter->shown().empty());
}

TEST_F(DeviceStoreTest, ChangeOfPortFailures) {
    struct Case {
        const char* what;
        const char16_t* port;
        bool removeKey;
        const char16_t* failingValue;
        bool newPortExists;
    } cases[] = {
        {"binding key gone", u"COM8", true, nullptr, true},
        {"port value not written", u"COM8", false, u"Port", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeBinding({u"0012ab34cd56(3)", u"GPS", u"COM5", 3, 0});
        // Both rounds use the binding as entry 0, so the count is set back before the load. The
        // storeBinding() call above has put back the key that the first round removed.
        deviceTable.entryCount = 0;
        resetDeviceTable(devicesPage);
        DWORD old = registerPort(5, 3, 0x0012ab34cd56ull);
        deviceTable.entries[0].portHandle = old;
        fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
        selectRow(devicesPage, 0);
        if (c.removeKey)
            ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE,
                                    u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(3)"),
                      ERROR_SUCCESS);
        const size_t boxesBefore = presenter->shown().size();
        if (c.failingValue) registry().failValueWrites(c.failingValue, ERROR_CANTWRITE);

        EXPECT_EQ(changeSelectedPort(devicesPage, c.port), 0);
        if (c.failingValue) registry().failValueWrites(c.failingValue, ERROR_SUCCESS);

        auto ports = btdPorts();
        // The new port is registered before the store is updated, so COM8 exists by the time the
        // missing key or the "Port" value stops the change. It stays registered with its handle in
        // the entry, while the entry's port text is emptied.
        EXPECT_EQ(ports.size(), c.newPortExists ? 1u : 0u) << "the old port is gone either way";
        if (c.newPortExists) EXPECT_EQ(deviceTable.entries[0].portHandle, ports[0].handle);
        else EXPECT_EQ(deviceTable.entries[0].portHandle, 0u);
        EXPECT_EQ(std::u16string(deviceTable.entries[0].port), u"");
        EXPECT_EQ(listRows(devicesPage)[0].port, u"COM5") << "the list is not refilled";
        if (!c.removeKey) EXPECT_EQ(storedText(u"0012ab34cd56(3)", u"Port"), u"COM5");
        auto shown = presenter->shown();
        ASSERT_EQ(shown.size(), boxesBefore + 1);
        EXPECT_EQ(shown.back().text, text(IDS_GENERAL_ERROR, MESSAGE_CAPACITY));
        EXPECT_EQ(shown.back().caption, text(IDS_ERROR_CAPTION, CAPTION_CAPACITY));
        EXPECT_EQ(shown.back().owner, devicesPage);
        EXPECT_EQ(shown.back().type, UINT(MB_OK));
        EXPECT_TRUE(debugSaid("Drumveil: ERROR: Could not change COM port"));
        // The port left over is COM8. If it were still held, the next round would be refused at
        // the registration and not get as far as the value that is meant to fail.
        for (auto& port : ports) DeregisterDevice((HANDLE)(UINT_PTR)port.handle);
    }
}

// A refused new port leaves the binding on its old one, registered again; only when the old
// index is refused too is the entry left without a port. The failure is reported either way.
TEST_F(DeviceStoreTest, ARefusedChangeOfPortRegistersTheOldPortAgain) {
    struct Case {
        const char* what;
        bool oldIndexHeldByAnother;  // the entry's handle is stale and another holds COM5
    } cases[] = {{"the old port again", false}, {"the old index refused too", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeBinding({u"0012ab34cd56(3)", u"GPS", u"COM5", 3, 0x1234});
        deviceTable.entryCount = 0;
        resetDeviceTable(devicesPage);
        // In the second round COM5 is held by a registration the entry does not know, here on
        // channel 7. The entry's 0x1234 frees nothing, so COM1 and then COM5 are refused. In the
        // first round the entry has the live handle: COM5 is freed, COM1 refused, and COM5
        // registered again.
        const DWORD old = registerPort(5, c.oldIndexHeldByAnother ? 7 : 3, 0x0012ab34cd56ull);
        ASSERT_NE(old, 0u);
        deviceTable.entries[0].portHandle = c.oldIndexHeldByAnother ? 0x1234 : old;
        fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
        selectRow(devicesPage, 0);
        const size_t boxesBefore = presenter->shown().size();
        // COM1 belongs to the built-in serial driver. The failure is answered, so that the
        // page shows its own box after this one.
        EXPECT_EQ(changeSelectedPort(devicesPage, u"COM1"), 0);

        auto ports = btdPorts();
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].name, u"COM5:");
        EXPECT_EQ(storedText(u"0012ab34cd56(3)", u"Port"), u"COM5");
        if (!c.oldIndexHeldByAnother) {
            EXPECT_NE(ports[0].handle, old) << "a fresh handle";
            EXPECT_EQ(ports[0].portRecord->channel, 3);
            EXPECT_EQ(deviceTable.entries[0].portHandle, ports[0].handle);
            EXPECT_EQ(storedDword(u"0012ab34cd56(3)", u"PortHandle"), ports[0].handle)
                << "written back, for a later delete or move";
            EXPECT_EQ(std::u16string(deviceTable.entries[0].port), u"COM5");
        } else {
            EXPECT_EQ(ports[0].handle, old) << "the other's port";
            EXPECT_EQ(deviceTable.entries[0].portHandle, 0u);
            // The store is left alone when both indexes are refused: it still holds COM5 and the
            // old handle, while the entry has neither.
            EXPECT_EQ(storedDword(u"0012ab34cd56(3)", u"PortHandle"), 0x1234u);
            EXPECT_EQ(std::u16string(deviceTable.entries[0].port), u"");
        }
        EXPECT_EQ(listRows(devicesPage)[0].port, u"COM5");
        auto shown = presenter->shown();
        ASSERT_EQ(shown.size(), boxesBefore + 1);
        EXPECT_EQ(shown.back().text, text(IDS_GENERAL_ERROR, MESSAGE_CAPACITY));
        EXPECT_EQ(shown.back().caption, text(IDS_ERROR_CAPTION, CAPTION_CAPACITY));
        EXPECT_TRUE(debugSaid("Drumveil: ERROR: Could not change COM port"));
        for (auto& port : ports) DeregisterDevice((HANDLE)(UINT_PTR)port.handle);
    }
}

// Rows and entries differ once an entry has no row: the selected row's own entry is moved.
TEST_F(DeviceStoreTest, ChangeOfPortActsOnTheSelectedRowsEntry) {
    storeBinding({u"000000000001(1)", u"One", u"COM5", 1, 0});
    storeBinding({u"000000000002(2)", u"Two", u"COM6", 2, 0});
    resetDeviceTable(devicesPage);
    addEntry(u"000000000009", u"00:00:00:00:00:09", 9, 0, u"Found, no row");
    // addEntry() gave entry 2 a row; lowering the count takes that row away and leaves the entry,
    // so three entries stand against two rows.
    deviceTable.rowCount = 2;  // the found device's entry keeps no row
    deviceTable.rows[0] = 1;  // row 0 shows the second binding, row 1 the first
    deviceTable.rows[1] = 0;
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    selectRow(devicesPage, 1);

    ASSERT_EQ(changeSelectedPort(devicesPage, u"COM8"), 1);
    // Row 1 leads to entry 0. Taken as an entry index, 1 would have moved 000000000002(2), so the
    // other key is checked as well.
    EXPECT_EQ(storedText(u"000000000001(1)", u"Port"), u"COM8");
    EXPECT_EQ(storedText(u"000000000002(2)", u"Port"), u"COM6");
    EXPECT_EQ(listRows(devicesPage)[1], (ListRow{u"One", u"00:00:00:00:00:01", u"COM8"}));

    selectRow(devicesPage, 1);  // the refill left no selection
    deleteSelectedBinding(devicesPage);
    EXPECT_FALSE(keyExists(u"000000000001(1)"));
    EXPECT_TRUE(keyExists(u"000000000002(2)"));
    EXPECT_EQ(deviceTable.rowCount, 1);
    EXPECT_EQ(deviceTable.rows[0], 1);
    for (auto& port : btdPorts()) DeregisterDevice((HANDLE)(UINT_PTR)port.handle);
}

// The owner window only owns the message box: the selection is the Devices page's, even when
// the owner has a list of its own with another row selected.
TEST_F(DeviceStoreTest, ChangeOfPortTakesTheDevicesPagesSelectionWhateverTheOwner) {
    storeBinding({u"000000000001(1)", u"One", u"COM5", 1, 0});
    storeBinding({u"000000000002(2)", u"Two", u"COM6", 2, 0});
    resetDeviceTable(devicesPage);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    HWND owner = createPage(IDD_DEVICES_PAGE);
    addDeviceListColumns(owner);
    fillDeviceList(owner, FILL_ALL_ROWS, 0);
    // The two lists have different rows selected on purpose: reading the owner's selection would
    // move "Two", reading that of the Devices page moves "One".
    selectRow(owner, 1);
    selectRow(devicesPage, 0);

    ASSERT_EQ(changeSelectedPort(owner, u"COM8"), 1);
    EXPECT_EQ(storedText(u"000000000001(1)", u"Port"), u"COM8");
    EXPECT_EQ(storedText(u"000000000002(2)", u"Port"), u"COM6");
    EXPECT_EQ(listRows(devicesPage)[0].port, u"COM8") << "the Devices page's list is refilled";

    // A refused registration: the box belongs to the owner.
    selectRow(owner, 1);
    // Needed again, since the refill after the first change left no selection. Without one the
    // call would return 0 with no box to check.
    selectRow(devicesPage, 0);
    EXPECT_EQ(changeSelectedPort(owner, u"COM1"), 0);
    auto shown = presenter->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().owner, owner);
    EXPECT_EQ(storedText(u"000000000002(2)", u"Port"), u"COM6");
    DestroyWindow(owner);
    for (auto& port : btdPorts()) DeregisterDevice((HANDLE)(UINT_PTR)port.handle);
}

// The store operations by entry touch neither a list nor the user: no page is needed.
TEST_F(DeviceStoreTest, StoreOperationsByEntryNeedNoPage) {
    storeBinding({u"0012ab34cd56(3)", u"GPS", u"COM5", 3, 0});
    resetDeviceTable(devicesPage);
    // With the page destroyed and devicesPage null there is no list or selection to work from; the
    // calls below take the entry index instead.
    DestroyWindow(devicesPage);
    devicesPage = nullptr;

    // The entry starts with handle 0, as no port was registered for it. The refusal of COM1 makes
    // the move fall back to registering COM5, so the next move has a live port to free and must
    // end with one port, not two.
    EXPECT_EQ(moveBindingToPort(0, u"COM1"), 0) << "COM1 belongs to the built-in serial driver";
    EXPECT_EQ(std::u16string(deviceTable.entries[0].port), u"COM5") << "back on its old port";
    ASSERT_EQ(moveBindingToPort(0, u"COM7"), 1);
    EXPECT_EQ(std::u16string(deviceTable.entries[0].port), u"COM7");
    EXPECT_EQ(btdPorts().size(), 1u);
    deleteStoredBinding(0);
    EXPECT_FALSE(keyExists(u"0012ab34cd56(3)"));
    EXPECT_TRUE(btdPorts().empty());
    EXPECT_EQ(deviceTable.rowCount, 1) << "the row is the caller's";
    EXPECT_TRUE(presenter->shown().empty());
    // The box and this debug line belong to changeSelectedPort(), which has an owner window to
    // show them for. Here the result 0 is what tells the caller of the refusal.
    EXPECT_FALSE(debugSaid("Drumveil: ERROR: Could not change COM port"));
}

}  // namespace
}  // namespace pelmora::testing
