// The binding workflow: pair, search, and give each SPP service a port of its own, registered
// and stored; the rows it leaves; the selected and the automatic mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet/resource_ids.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "common/protected_pin.h"
#include "discovery_fixture.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

namespace pelmora::testing {
namespace {

// The same digits appear in three forms that must stay in step: this number, the address text
// "00:80:98:25:a1:b2" in the neighbourhood, and the key text "00809825a1b2" that begins the
// registry key names.
constexpr BT_ADDR scanner = 0x00809825a1b2ull;
constexpr BT_ADDR gps = 0x0012ab34cd56ull;
constexpr BT_ADDR headset = 0x001e3c9a0d21ull;

// Class 0x1101 is the Serial Port service and 0x1108 the headset one. So the scanner offers two
// services to bind, on channels 1 and 3, the GPS one, and the headset none, which gives the tests
// a device without a serial service.
const nlohmann::json neighbourhood = {
    {"devices",
     {{{"address", "00:80:98:25:a1:b2"},
       {"name", "Scanner"},
       {"pin", "4321"},
       {"services",
        {{{"classes", {"0x1101"}}, {"rfcommChannel", 1}, {"name", "Port A"}},
         {{"classes", {"0x1101"}}, {"rfcommChannel", 3}, {"name", "Port B"}}}}},
      {{"address", "00:12:ab:34:cd:56"},
       {"name", "GPS"},
       {"pin", "0000"},
       {"services", {{{"classes", {"0x1101"}}, {"rfcommChannel", 1}, {"name", "NMEA"}}}}},
      {{"address", "00:1e:3c:9a:0d:21"},
       {"name", "Headset"},
       {"services", {{{"classes", {"0x1108"}}, {"rfcommChannel", 2}, {"name", "Audio"}}}}}}}};

// A test puts devices in the table with found(), or with storeBinding() and resetPage(), then runs
// the bind with 1 for the selected row or 0 for the automatic mode. It then compares the rows, the
// registered ports and the stored keys, which have to agree.
class BindingWorkflowTest : public DiscoveryFixture {
protected:
    void SetUp() override {
        DiscoveryFixture::SetUp();
        useWorld(neighbourhood);
        // The highest free index is handed out first: of 5, 6 and 7 the first service bound gets
        // COM7, the next COM6, then COM5. The port names expected in the tests rest on this order.
        offerPorts({5, 6, 7});
        // These are the PINs of the scanner and the GPS, so both pair without a dialog and
        // runBind() can run to its end. The tests of the typed PIN empty this list first.
        storePinEntries({u"4321", u"0000"});
    }

    // A device the inquiry found, with a row unless it is a duplicate.
    enum class Row { shown, duplicate };
    // Returns the entry index, which is not the row once a duplicate was added: that one takes an
    // entry but no row, so the next device can be entry 2 in row 1. The refill makes a new row
    // selectable at once.
    int found(BT_ADDR address, const char16_t* key, const char16_t* text, const char16_t* name,
              Row row = Row::shown) {
        DeviceEntry entry;
        // Leaves the port, handle and channel empty, as for a device not bound yet. It also clears
        // the tails of the text fields, which wcscpy does not touch beyond the terminator; the
        // name is later stored as a whole field.
        std::memset(&entry, 0, sizeof(entry));
        entry.address = address;
        wcscpy(entry.addressKey, key);
        wcscpy(entry.addressText, text);
        wcscpy(entry.name, name);
        int index = appendDeviceEntry(&entry, row == Row::shown ? 1 : 0);
        fillDeviceList(page, FILL_ALL_ROWS, 0);
        return index;
    }
    int foundScanner() { return found(scanner, u"00809825a1b2", u"00:80:98:25:a1:b2", u"Scanner"); }
    int foundHeadset() { return found(headset, u"001e3c9a0d21", u"00:1e:3c:9a:0d:21", u"Headset"); }

    // Opens the protected blob and compares the whole plaintext buffer, so "4321" must be followed
    // by zero bytes up to the end. The length is stored apart in "pinlen" and must be 4. A missing
    // blob, or one that cannot be opened, gives false.
    bool pinStoredIs(const std::u16string& keyName, const char* pin) {
        auto blob = storedBytes(keyName, u"pin");
        char plaintext[PIN_PLAINTEXT_BYTES];
        if (blob.empty() || !unprotectPin(blob.data(), (DWORD)blob.size(), plaintext)) return false;
        char expected[PIN_PLAINTEXT_BYTES] = {};
        std::memcpy(expected, pin, std::strlen(pin));
        return std::memcmp(plaintext, expected, sizeof(expected)) == 0 &&
               storedDword(keyName, u"pinlen") == DWORD(std::strlen(pin));
    }
    std::vector<std::u16string> portNames() {
        std::vector<std::u16string> names;
        for (const auto& [name, record] : btdPorts()) names.push_back(name);
        return names;
    }
};

TEST_F(BindingWorkflowTest, TwoServicesOnTwoPortsEachRegisteredAndStored) {
    foundScanner();
    selectRow(page, 0);
    ASSERT_TRUE(runBind(1));

    const std::vector<ListRow> rows = {{u"Scanner(Port A)", u"00:80:98:25:a1:b2", u"COM7"},
                                       {u"Scanner(Port B)", u"00:80:98:25:a1:b2", u"COM6"}};
    EXPECT_EQ(listRows(page), rows);
    auto ports = btdPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].first, u"COM7:");
    EXPECT_EQ(ports[0].second.channel, 1);
    EXPECT_EQ(ports[0].second.device, scanner);
    EXPECT_EQ(ports[1].first, u"COM6:");
    EXPECT_EQ(ports[1].second.channel, 3);

    EXPECT_EQ(storedText(u"00809825a1b2(1)", u"Port"), u"COM7");
    EXPECT_EQ(storedText(u"00809825a1b2(1)", u"Name"), u"Scanner(Port A)");
    EXPECT_EQ(storedDword(u"00809825a1b2(1)", u"ServerChannel"), 1u);
    // The stored handle and the one in the table must agree, since a later delete or change of
    // port finds the registered port by it.
    EXPECT_EQ(storedDword(u"00809825a1b2(1)", u"PortHandle"), deviceTable.entries[0].portHandle);
    EXPECT_NE(deviceTable.entries[0].portHandle, 0u);
    EXPECT_EQ(storedText(u"00809825a1b2(3)", u"Port"), u"COM6");
    EXPECT_TRUE(pinStoredIs(u"00809825a1b2(1)", "4321"));
    EXPECT_TRUE(pinStoredIs(u"00809825a1b2(3)", "4321"));

    // The address is printed in two parts: the upper 16 bits, 0x0080, as "80", then the lower 32
    // bits, 9825A1B2.
    EXPECT_TRUE(debugSaid("Registering 80-9825A1B2 on COM7 at channel 1"));
    EXPECT_TRUE(debugSaid("Registering 80-9825A1B2 on COM6 at channel 3"));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(statusTexts().back(), u"");
    EXPECT_EQ(readFlag(&searchBusy), 0);
    EXPECT_EQ(readFlag(&bindBusy), 0);
    EXPECT_TRUE(pinNowhereShown("4321"));
}

TEST_F(BindingWorkflowTest, ARefusedIndexIsMarkedAndTheSameServiceTakesTheNext) {
    // COM7 exists without a Drivers\Active key: the allocator offers it, the registration fails.
    ASSERT_NE(registerPort(7, 9, 0x1234), 0u);
    foundScanner();
    selectRow(page, 0);
    // Port A is refused on COM7 and goes to COM6, and Port B follows on COM5. With 7 marked as
    // failed and 6 and 5 taken, none of the three offered indexes is left for findFreePort()
    // below.
    ASSERT_TRUE(runBind(1));
    EXPECT_EQ(failedPorts[7], 1);
    EXPECT_EQ(storedText(u"00809825a1b2(1)", u"Port"), u"COM6");
    EXPECT_EQ(storedText(u"00809825a1b2(3)", u"Port"), u"COM5");
    EXPECT_EQ(findFreePort(), -1) << "the refused index is not offered again until the reset";
    EXPECT_TRUE(boxes().empty());
}

TEST_F(BindingWorkflowTest, NoFreeIndexForTheSecondService) {
    // Replaces the three indexes from SetUp, so Port A takes COM5 and Port B finds nothing.
    // Running out of ports does not undo what was bound before it.
    offerPorts({5});
    foundScanner();
    selectRow(page, 0);
    ASSERT_TRUE(runBind(1));
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_NO_FREE_PORT, IDS_APPLET_DESCRIPTION)}));
    EXPECT_EQ(listRows(page),
              (std::vector<ListRow>{{u"Scanner(Port A)", u"00:80:98:25:a1:b2", u"COM5"}}));
    EXPECT_FALSE(keyExists(u"00809825a1b2(3)"));
    EXPECT_EQ(portNames(), (std::vector<std::u16string>{u"COM5:"}));
}

TEST_F(BindingWorkflowTest, ASaveThatFailsGivesItsPortBackAndLeavesTheEntryUnbound) {
    // "Port" is the last value of a save, so the port is already registered when this write fails.
    // The registration has to be taken back and the handle zeroed, or the entry and the registered
    // ports would no longer agree.
    registry().failValueWrites(u"Port", ERROR_CANTWRITE);
    foundScanner();
    selectRow(page, 0);
    ASSERT_TRUE(runBind(1));
    registry().failValueWrites(u"Port", ERROR_SUCCESS);
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION),
                                         box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)}))
        << "the walk goes on to the next service";
    EXPECT_TRUE(debugSaid("Drumveil: ERROR: Could not write to the registry"));
    EXPECT_TRUE(portNames().empty()) << "no port stays registered without its binding";
    EXPECT_EQ(deviceTable.entries[0].portHandle, 0u);
    EXPECT_EQ(std::u16string(deviceTable.entries[0].port), u"");
    EXPECT_TRUE(listRows(page).empty()) << "selected mode: only bound entries stay";
}

TEST_F(BindingWorkflowTest, SelectedModeRebuildsTheRowsEvenWhenNothingWasBound) {
    storeBinding({u"0012ab34cd56(1)", u"GPS(NMEA)", u"COM5", 1, 0});
    resetPage();
    // The headset lands in row 1, behind the stored GPS binding in row 0. Having no 0x1101 service
    // it gets no port, and so the rebuild drops its row and keeps the GPS.
    foundHeadset();
    selectRow(page, 1);
    ASSERT_TRUE(runBind(1));
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_NO_SERIAL_SERVICE, IDS_APPLET_DESCRIPTION)}));
    EXPECT_EQ(listRows(page),
              (std::vector<ListRow>{{u"GPS(NMEA)", u"00:12:ab:34:cd:56", u"COM5"}}));
    EXPECT_TRUE(btdPorts().empty());
}

TEST_F(BindingWorkflowTest, AutomaticModeBindsOnlyALoneRow) {
    foundScanner();
    foundHeadset();
    // With two rows the automatic mode stops before pairing, as the handover count of 0 shows;
    // otherwise the stored 4321 would have been tried on the scanner.
    ASSERT_TRUE(runBind(0));
    EXPECT_EQ(listRows(page).size(), 2u) << "two rows: nothing bound, nothing rebuilt";
    EXPECT_TRUE(btdPorts().empty());
    EXPECT_EQ(emu::bluetooth::BluetoothStack::current().pins().handovers(), 0u) << "no pairing";
    EXPECT_EQ(readFlag(&searchBusy), 0);

    clearDeviceTable();
    foundScanner();
    ASSERT_TRUE(runBind(0));
    EXPECT_EQ(listRows(page),
              (std::vector<ListRow>{{u"Scanner(Port A)", u"00:80:98:25:a1:b2", u"COM7"},
                                    {u"Scanner(Port B)", u"00:80:98:25:a1:b2", u"COM6"}}));
    EXPECT_FALSE(debugSaid("Registering 80-9825A1B2 on COM7 at channel 1"))
        << "the line is the selected mode's";
}

TEST_F(BindingWorkflowTest, AutomaticModeKeepsAnUnboundLoneDeviceAndRebuildsAtNoFreePort) {
    foundHeadset();
    ASSERT_TRUE(runBind(0));
    // Here the automatic mode differs from the selected one: a lone device without a serial
    // service keeps its row. When the ports run out, below, the rows are rebuilt and the unbound
    // scanner disappears.
    EXPECT_EQ(listRows(page),
              (std::vector<ListRow>{{u"Headset", u"00:1e:3c:9a:0d:21", u""}}));

    offerPorts({});
    clearDeviceTable();
    foundScanner();
    ASSERT_TRUE(runBind(0));
    EXPECT_EQ(boxes().back(), box(IDS_NO_FREE_PORT, IDS_APPLET_DESCRIPTION));
    EXPECT_TRUE(listRows(page).empty()) << "the rows rebuilt before the walk ends";
}

TEST_F(BindingWorkflowTest, ALoneStoredBindingIsPairedAndSearchedButNotBoundAgain) {
    storeBinding({u"0012ab34cd56(1)", u"GPS(NMEA)", u"COM5", 1, 0});
    resetPage();
    // The stored binding counts as the lone row, so it is paired and searched. The search finds
    // channel 1, which this entry already holds, so no further entry, port or key comes of it.
    ASSERT_TRUE(runBind(0));
    EXPECT_TRUE(emu::bluetooth::BluetoothStack::current().hasLinkKey(gps)) << "paired";
    EXPECT_EQ(deviceTable.entries[0].sppFound, 1) << "searched";
    EXPECT_EQ(std::u16string(deviceTable.entries[0].name), u"GPS(NMEA)") << "not named again";
    EXPECT_EQ(deviceTable.entryCount, 1) << "its one service is bound already";
    EXPECT_TRUE(btdPorts().empty());
    EXPECT_EQ(storedText(u"0012ab34cd56(1)", u"Port"), u"COM5");
    EXPECT_EQ(listRows(page),
              (std::vector<ListRow>{{u"GPS(NMEA)", u"00:12:ab:34:cd:56", u"COM5"}}));
}

TEST_F(BindingWorkflowTest, ALoneStoredBindingKeepsItsServiceAndTheOtherServiceIsBound) {
    // The scanner's Port B is bound on COM5; the search finds Port A and Port B again.
    storeBinding({u"00809825a1b2(3)", u"Scanner(Port B)", u"COM5", 3, 0});
    resetPage();
    // The live handle goes into the table while the store keeps the 0 from storeBinding(). That
    // makes a rewrite visible: had the bind saved this key again, "PortHandle" would hold
    // portBHandle.
    const DWORD portBHandle = registerPort(5, 3, scanner);
    deviceTable.entries[0].portHandle = portBHandle;
    ASSERT_TRUE(runBind(0));

    EXPECT_EQ(std::u16string(deviceTable.entries[0].name), u"Scanner(Port B)")
        << "the bound entry keeps its name";
    EXPECT_EQ(deviceTable.entries[0].serverChannel, 3) << "and its channel";
    EXPECT_EQ(storedText(u"00809825a1b2(3)", u"Port"), u"COM5") << "its key is not taken over";
    EXPECT_EQ(storedDword(u"00809825a1b2(3)", u"PortHandle"), 0u) << "nor rewritten";
    EXPECT_EQ(storedText(u"00809825a1b2(1)", u"Port"), u"COM7") << "Port A, new, is bound";
    EXPECT_EQ(storedDword(u"00809825a1b2(1)", u"ServerChannel"), 1u);
    ASSERT_EQ(btdPorts().size(), 2u) << "no second port for Port B";
    EXPECT_EQ(btdPorts()[1].first, u"COM7:");
    EXPECT_EQ(btdPorts()[1].second.channel, 1);
    EXPECT_EQ(deviceTable.entryCount, 2);

    // Searched again with both bound: nothing changes.
    ASSERT_TRUE(runBind(0));
    EXPECT_EQ(deviceTable.entryCount, 2);
    EXPECT_EQ(btdPorts().size(), 2u);
}

TEST_F(BindingWorkflowTest, NothingButZeroCharactersFollowsAStoredText) {
    // Four indexes leave one over for the change of port: the GPS takes COM8, the scanner's
    // services COM7 and COM6, and COM5 is still free at the end.
    offerPorts({5, 6, 7, 8});
    // A lone device bound at the end of a search, its one service named by the search.
    found(gps, u"0012ab34cd56", u"00:12:ab:34:cd:56", u"GPS");
    ASSERT_TRUE(runBind(0));
    ASSERT_EQ(storedText(u"0012ab34cd56(1)", u"Name"), u"GPS(NMEA)");
    EXPECT_EQ(textsWithBytesAfterThem(), std::vector<std::u16string>{}) << "lone-device bind";

    // A selected device with two services, the second one on an entry of its own.
    foundScanner();
    selectRow(page, 1);
    ASSERT_TRUE(runBind(1));
    ASSERT_EQ(storedText(u"00809825a1b2(3)", u"Name"), u"Scanner(Port B)");
    EXPECT_EQ(textsWithBytesAfterThem(), std::vector<std::u16string>{}) << "selected bind";

    selectRow(page, 0);
    ASSERT_EQ(changeSelectedPort(page, u"COM5"), 1);
    ASSERT_EQ(storedText(u"0012ab34cd56(1)", u"Port"), u"COM5");
    EXPECT_EQ(textsWithBytesAfterThem(), std::vector<std::u16string>{}) << "change of port";
    // That is 512 characters of two bytes. "GPS(NMEA)" and its terminator fill 20 bytes, and the
    // other 1004 have to be zero.
    EXPECT_EQ(storedBytes(u"0012ab34cd56(1)", u"Name").size(), 1024u);
}

TEST_F(BindingWorkflowTest, RowsThatDifferFromEntriesActOnTheRightEntry) {
    // Entry 0: a stored binding with its port; entry 1: the same device found again (no row);
    // entry 2: a new device, shown in row 1.
    storeBinding({u"0012ab34cd56(1)", u"GPS(NMEA)", u"COM5", 1, 0});
    resetPage();
    const DWORD gpsHandle = registerPort(5, 1, gps);
    deviceTable.entries[0].portHandle = gpsHandle;
    found(gps, u"0012ab34cd56", u"00:12:ab:34:cd:56", u"GPS", Row::duplicate);
    ASSERT_EQ(foundScanner(), 2);
    ASSERT_EQ(listRows(page).size(), 2u);

    selectRow(page, 1);
    ASSERT_TRUE(runBind(1));
    EXPECT_TRUE(keyExists(u"00809825a1b2(1)"));
    EXPECT_TRUE(keyExists(u"00809825a1b2(3)"));
    EXPECT_EQ(storedText(u"0012ab34cd56(1)", u"Port"), u"COM5") << "the stored binding untouched";
    EXPECT_EQ(std::u16string(deviceTable.entries[1].port), u"") << "the duplicate is not bound";
    const std::vector<ListRow> rows = {{u"GPS(NMEA)", u"00:12:ab:34:cd:56", u"COM5"},
                                       {u"Scanner(Port A)", u"00:80:98:25:a1:b2", u"COM7"},
                                       {u"Scanner(Port B)", u"00:80:98:25:a1:b2", u"COM6"}};
    ASSERT_EQ(listRows(page), rows);

    // Rows 0, 1, 2 now show entries 0, 2, 3: deleting row 2 removes the second scanner key.
    const DWORD portB = deviceTable.entries[3].portHandle;
    ASSERT_NE(portB, 0u);
    selectRow(page, 2);
    deleteSelectedBinding(page);
    // Used directly as an entry index, row 2 would have hit entry 2, whose key ends in (1). The
    // lookup through the row table leads to entry 3 and this key.
    EXPECT_FALSE(keyExists(u"00809825a1b2(3)"));
    EXPECT_TRUE(keyExists(u"00809825a1b2(1)"));
    EXPECT_TRUE(keyExists(u"0012ab34cd56(1)"));
    EXPECT_EQ(portNames(), (std::vector<std::u16string>{u"COM5:", u"COM7:"}));
}

TEST_F(BindingWorkflowTest, AFailedTypedPinBindsNothingAndClearsTheBusyFlag) {
    storePinEntries({});
    foundScanner();
    selectRow(page, 0);
    // Started without waiting, because the pairing stops in the PIN dialog until this thread types
    // into it. With no PIN stored the dialog has to come up, and 9999 is not the scanner's PIN.
    HANDLE worker = startBind(1);
    ASSERT_TRUE(typePin(u"9999"));
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_CONNECT_FAILED, IDS_CONNECT_FAILED_CAPTION)}));
    EXPECT_TRUE(btdPorts().empty());
    EXPECT_EQ(deviceTable.entryCount, 1) << "no service search";
    EXPECT_EQ(readFlag(&searchBusy), 0);
    EXPECT_EQ(statusTexts().back(), u"");
    EXPECT_EQ(listRows(page).size(), 1u) << "the rows are left as they were";
    EXPECT_TRUE(pinNowhereShown("9999"));
}

TEST_F(BindingWorkflowTest, AnotherDevicesPinIsNeverStoredWithABindingWhoseDialogWasCancelled) {
    storePinEntries({});
    found(gps, u"0012ab34cd56", u"00:12:ab:34:cd:56", u"GPS");
    selectRow(page, 0);
    HANDLE worker = startBind(1);
    ASSERT_TRUE(typePin(u"0000"));
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_TRUE(pinStoredIs(u"0012ab34cd56(1)", "0000"));

    // The typed PIN is now "LastPin": tried on the scanner as a candidate, which fails, and
    // then never handed over or stored again for it.
    auto& stack = emu::bluetooth::BluetoothStack::current();
    // Taken as a base, since pairing the GPS has already handed over a PIN.
    const unsigned before = stack.pins().handovers();
    clearDeviceTable();
    foundScanner();
    selectRow(page, 0);
    worker = startBind(1);
    // Cancelling does not end the bind as a wrong PIN does: the search and the save go on, but
    // with no PIN to store. The key then lacks both "pin" and "pinlen" instead of holding the 0000
    // of the GPS.
    ASSERT_TRUE(cancelPinDialog());
    ASSERT_TRUE(finishWorker(worker));
    ASSERT_TRUE(keyExists(u"00809825a1b2(1)")) << "the search and the binding went on";
    EXPECT_TRUE(storedBytes(u"00809825a1b2(1)", u"pin").empty());
    EXPECT_FALSE(storedDword(u"00809825a1b2(1)", u"pinlen").has_value());
    EXPECT_EQ(stack.pins().handovers() - before, 1u) << "the candidate alone, not at the search";
    EXPECT_FALSE(stack.hasLinkKey(scanner));
    EXPECT_TRUE(pinNowhereShown("0000"));
}

}  // namespace
}  // namespace pelmora::testing
