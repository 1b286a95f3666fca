// The device inquiry: rows as devices answer, stored bindings answering again, the radio
// switched on, the stop request, lookup errors, and the lone device bound at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "applet/resource_ids.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "discovery_fixture.h"
#include "emulator/kernel/fault_plan.h"
#include "platform/wide_runtime.h"
#include "support/thread_activity.h"

namespace pelmora::testing {
namespace {

using emu::bluetooth::BluetoothStack;
using emu::bluetooth::RadioMode;

// The same address as the text in gpsReceiver, as the number that hasLinkKey and revokeLinkKey
// take. The two must stay equal, and equal to the 0012ab34cd56 in the stored key names, or the
// link-key checks would ask about another device.
constexpr BT_ADDR gps = 0x0012ab34cd56ull;

// A time scale at which an answer due after a second comes after a quarter of an hour: the
// answers after the first wait until the test sets the scale to 0, so that a test acts while
// the inquiry awaits one, however slowly the machine runs.
constexpr double heldBack = 1000.0;

// The one device here that carries a PIN and a service, which is what a binding needs. A bound row
// joins the two names, so GPS with the service NMEA reads GPS(NMEA). With the default delay of 0
// it answers at once, whatever the time scale, because 0 times 1000 is still 0.
nlohmann::json gpsReceiver(int answerAfterMs = 0) {
    return {{"address", "00:12:ab:34:cd:56"},
            {"name", "GPS"},
            {"pin", "0000"},
            {"answerAfterMs", answerAfterMs},
            {"services", {{{"classes", {"0x1101"}}, {"rfcommChannel", 1}, {"name", "NMEA"}}}}};
}

// Runs the applet's inquiry on a worker against an emulated world. A test describes the devices
// with useWorld and then takes one of two ways: inquire() runs the search to its end, or
// startInquiry() returns at once so that the test can act while an answer is outstanding. In the
// second way the test waits for the first row, then for the worker's timed wait, acts, sets the
// scale to 0 and finishes the worker.
class InquiryTest : public DiscoveryFixture {
protected:
    void SetUp() override {
        DiscoveryFixture::SetUp();
        // Bindings made by these tests land on COM7, the highest of the three, so the order or the
        // values here decide the port names expected below.
        offerPorts({5, 6, 7});
        // The same PIN as gpsReceiver carries, so a stored entry is at hand when the receiver is
        // paired.
        storePinEntries({u"0000"});
        resetPage();
    }

    HANDLE startInquiry() {
        // Cleared before the worker starts, because the flag is module state and a test that set
        // it leaves it at 1. Clearing it after the start could wipe out a stop meant for this run.
        writeFlag(&stopSearch, 0);
        return startWorker(inquiryThread, page);
    }
    // A failed ASSERT leaves this helper, not the calling test, whose own checks still run
    // afterwards.
    void inquire() { ASSERT_TRUE(finishWorker(startInquiry())); }
    BluetoothStack& stack() { return BluetoothStack::current(); }
    // Polls every 2 ms for at least count rows and gives up after 10 seconds of real time, which
    // the stack's time scale does not touch. A false return therefore means that the row never
    // came, not that an answer was held back.
    bool waitForRows(size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (listRows(page).size() < count)
            if (std::chrono::steady_clock::now() > deadline) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }
};

TEST_F(InquiryTest, EachAnsweringDeviceBecomesARowInTheOrderTheyAnswer) {
    // The delays contradict the order of the list: Scanner stands first but answers at 300 ms,
    // Adapter at 100 ms. Rows that followed the list instead of the answers would come out
    // reversed. The other two devices must leave no trace.
    useWorld({{"devices",
               {{{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}, {"answerAfterMs", 300}},
                {{"address", "00:0b:0d:4e:7f:10"}, {"name", "Adapter"}, {"answerAfterMs", 100}},
                {{"address", "00:1e:3c:9a:0d:21"}, {"name", "Hidden"}, {"discoverable", false}},
                {{"address", "00:1e:3c:9a:0d:22"}, {"name", "Far"}, {"inRange", false}}}}});
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    // A known cursor is set first, so that the comparison after the inquiry can tell a restored
    // cursor from one left behind.
    SetCursor(arrow);
    inquire();
    const std::vector<ListRow> rows = {{u"Adapter", u"00:0b:0d:4e:7f:10", u""},
                                       {u"Scanner", u"00:80:98:25:a1:b2", u""}};
    EXPECT_EQ(listRows(page), rows);
    EXPECT_EQ(deviceTable.entryCount, 2);
    // The table keeps the order of the rows, so index 1 is Scanner. Its address is held twice, as
    // a number and as the same twelve digits without colons.
    EXPECT_EQ(deviceTable.entries[1].address, 0x00809825a1b2ull);
    EXPECT_EQ(std::u16string(deviceTable.entries[1].addressKey), u"00809825a1b2");
    EXPECT_EQ(deviceTable.entries[1].sppFound, 0);
    EXPECT_EQ(GetCursor(), arrow) << "the cursor is restored";
    EXPECT_EQ(readFlag(&searchBusy), 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(stack().pins().handovers(), 0u) << "two rows: no automatic binding";
}

TEST_F(InquiryTest, AStoredBindingThatAnswersAgainGetsAnEntryAndNoRow) {
    storeBinding({u"0012ab34cd56(1)", u"GPS(NMEA)", u"COM5", 1, 0});
    // The page is built again after the binding is stored, so that the binding is in the table
    // before the receiver answers.
    resetPage();
    useWorld({{"devices",
               {gpsReceiver(),
                {{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}, {"answerAfterMs", 10}},
                {{"address", "00:0b:0d:4e:7f:10"}, {"answerAfterMs", 20}}}}});  // nameless
    inquire();
    // Entry 0 is the stored binding, entry 1 the receiver answering again and entry 2 the scanner.
    // The second of these has no row of its own, hence 3 entries but 2 rows.
    EXPECT_EQ(deviceTable.entryCount, 3) << "the nameless answer stores nothing";
    EXPECT_EQ(deviceTable.rowCount, 2);
    EXPECT_EQ(std::u16string(deviceTable.entries[1].name), u"GPS") << "the duplicate's entry";
    const std::vector<ListRow> rows = {{u"GPS(NMEA)", u"00:12:ab:34:cd:56", u"COM5"},
                                       {u"Scanner", u"00:80:98:25:a1:b2", u""}};
    EXPECT_EQ(listRows(page), rows);
}

TEST_F(InquiryTest, ALoneNewDeviceIsPairedAndBoundAtTheEnd) {
    useWorld({{"devices", {gpsReceiver()}}});
    inquire();
    // An answer alone would show GPS with an empty port. The joined name and COM7 show that the
    // service search and the binding ran before the worker ended.
    EXPECT_EQ(listRows(page),
              (std::vector<ListRow>{{u"GPS(NMEA)", u"00:12:ab:34:cd:56", u"COM7"}}));
    EXPECT_EQ(storedText(u"0012ab34cd56(1)", u"Port"), u"COM7");
    EXPECT_TRUE(stack().hasLinkKey(gps));
    EXPECT_EQ(readFlag(&searchBusy), 0);
    EXPECT_TRUE(pinNowhereShown("0000"));
}

TEST_F(InquiryTest, TheRadioOffIsSwitchedToConnectableFirst) {
    nlohmann::json world = {{"radio", {{"mode", "off"}}}, {"devices", {gpsReceiver()}}};
    useWorld(world);
    inquire();
    EXPECT_TRUE(debugSaid("Turning on the BT radio"));
    EXPECT_EQ(stack().radioMode(), RadioMode::connectable);
    EXPECT_EQ(deviceTable.entryCount, 1) << "the lookup began once the radio was on";

    // Already on: left alone.
    stack().setRadioMode(RadioMode::discoverable);
    resetPage();
    inquire();
    // An inquiry that set connectable on each run would have changed this mode.
    EXPECT_EQ(stack().radioMode(), RadioMode::discoverable);
}

TEST_F(InquiryTest, AStopRequestEndsAfterTheCurrentAnswerWithoutBinding) {
    // Set before the worker starts, so that the delays are stretched from the first wait on: 3000
    // ms becomes 50 minutes, far beyond the 10 seconds that waitForRows allows.
    stack().setTimeScale(heldBack);
    useWorld({{"devices",
               {gpsReceiver(0),
                {{"address", "00:0b:0d:4e:7f:10"}, {"answerAfterMs", 3000}},  // nameless
                {{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}, {"answerAfterMs", 6000}}}}});
    HANDLE worker = startInquiry();
    ASSERT_TRUE(waitForRows(1));
    // The first row can appear before the worker asks for the next answer. A stop set in that gap
    // could end the search without the nameless answer being awaited, which is another path than
    // the one tested.
    ASSERT_TRUE(waitUntilInTimedWait(worker)) << "the inquiry awaits the nameless answer";
    // The stop comes before the scale. The other way round, both remaining answers would be due at
    // once and the scanner could get its row before the stop was seen.
    writeFlag(&stopSearch, 1);
    stack().setTimeScale(0.0);  // every answer due at once
    ASSERT_TRUE(finishWorker(worker));
    // The nameless answer adds no row, so a second row could come from the scanner alone.
    EXPECT_EQ(listRows(page).size(), 1u) << "the scanner's answer was never waited for";
    EXPECT_FALSE(stack().hasLinkKey(gps)) << "one row, but stopped: no automatic binding";
    EXPECT_TRUE(btdPorts().empty());
    EXPECT_EQ(readFlag(&searchBusy), 0);
}

TEST_F(InquiryTest, ABindDuringTheSearchStopsItAndPairsOnceItHasEnded) {
    stack().setTimeScale(heldBack);
    useWorld({{"devices",
               {gpsReceiver(0),
                {{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}, {"answerAfterMs", 3000}}}}});
    HANDLE inquiry = startInquiry();
    ASSERT_TRUE(waitForRows(1));
    ASSERT_TRUE(waitUntilInTimedWait(inquiry)) << "the inquiry awaits the scanner";
    // What the page does for its bind command.
    selectRow(page, 0);
    writeFlag(&stopSearch, 1);
    // The thread gets no device as its argument, so the row must be selected before it starts.
    HANDLE binding = startWorker(bindThread, nullptr);
    ASSERT_TRUE(waitUntilInTimedWait(binding)) << "the binding waits for the search to end";
    EXPECT_EQ(stack().pins().handovers(), 0u) << "nothing paired while the inquiry runs";
    EXPECT_EQ(readFlag(&searchBusy), 1);
    // Released only after the binding was seen waiting; earlier, the search might end before the
    // binding had anything to wait for.
    stack().setTimeScale(0.0);  // the scanner answers now
    ASSERT_TRUE(finishWorker(binding));
    ASSERT_TRUE(finishWorker(inquiry));
    EXPECT_EQ(listRows(page),
              (std::vector<ListRow>{{u"GPS(NMEA)", u"00:12:ab:34:cd:56", u"COM7"}}));
    EXPECT_EQ(deviceTable.entryCount, 2)
        << "the answer awaited when the stop came is taken; the rows show the bound alone";
    EXPECT_EQ(btdPorts().size(), 1u) << "bound once: the inquiry did not bind as well";
    EXPECT_EQ(readFlag(&searchBusy), 0);
    EXPECT_EQ(readFlag(&bindBusy), 0);
}

TEST_F(InquiryTest, ALookupThatCannotBeginShowsOneBox) {
    useWorld({{"radio", {{"stackRunning", false}}}, {"devices", {gpsReceiver()}}});
    inquire();
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)}));
    // The message is checked in two pieces, which leaves the text between them, such as an error
    // number, open.
    EXPECT_NE(debugText().find("Socket Error: "), std::string::npos);
    EXPECT_NE(debugText().find(", Make sure Bluetooth is turned on."), std::string::npos);
    EXPECT_EQ(readFlag(&searchBusy), 0);
    EXPECT_TRUE(listRows(page).empty());
}

TEST_F(InquiryTest, WinsockThatDoesNotStartEndsTheSearchWithOneBox) {
    useWorld({{"devices", {gpsReceiver()}}});
    emu::kernel::FaultPlan::instance().add(emu::kernel::Fault::of("WSAStartup", WSASYSNOTREADY, 1u));
    inquire();
    // Shows that the planned failure was really met, so the box below has this cause and no other.
    EXPECT_EQ(emu::kernel::FaultPlan::instance().failuresCaused(), 1u);
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)}));
    EXPECT_NE(debugText().find("Could not initialize winsock! Error = "), std::string::npos);
    EXPECT_EQ(readFlag(&searchBusy), 0) << "never set: a bind can still pair";
    EXPECT_TRUE(listRows(page).empty());
    EXPECT_FALSE(stack().hasLinkKey(gps)) << "nothing bound";
}

TEST_F(InquiryTest, EitherNoMoreCodeEndsTheSearchAsUsual) {
    // Winsock has two distinct codes for the end of a lookup, and both must count as a normal end.
    for (DWORD noMore : {DWORD(WSA_E_NO_MORE), DWORD(WSAENOMORE)}) {
        SCOPED_TRACE(noMore);
        resetPage();
        useWorld({{"devices", {gpsReceiver(), {{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}}}}});
        // The provider ends the lookup after the first answer.
        emu::kernel::Fault fault = emu::kernel::Fault::of("WSALookupServiceNextW", noMore, 1u);
        // The first call passes and finds the receiver; the second fails with the code. The
        // scanner is therefore never returned, although it would answer at once.
        fault.skip = 1;
        emu::kernel::FaultPlan::instance().add(fault);
        // Boxes are counted against this number, so the check does not depend on what an earlier
        // pass showed.
        const size_t boxesBefore = boxes().size();
        inquire();
        EXPECT_EQ(boxes().size(), boxesBefore) << "no error box";
        EXPECT_EQ(debugText().find("Socket Error: "), std::string::npos);
        EXPECT_EQ(readFlag(&searchBusy), 0);
        ASSERT_EQ(listRows(page).size(), 1u);
        EXPECT_EQ(listRows(page)[0].address, u"00:12:ab:34:cd:56");
        EXPECT_TRUE(stack().hasLinkKey(gps)) << "the lone device found is bound, as at every normal end";
        emu::kernel::FaultPlan::instance().clear();
        // The next case starts from no binding.
        registry().deleteKey(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)");
        // A link key left from the first pass would satisfy the hasLinkKey check of the second
        // without any pairing.
        stack().revokeLinkKey(gps);
    }
}

TEST_F(InquiryTest, ALookupErrorMidwayShowsOneBoxAndBindsNothing) {
    stack().setTimeScale(heldBack);
    useWorld({{"devices",
               {gpsReceiver(0),
                {{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}, {"answerAfterMs", 3000}}}}});
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(arrow);
    HANDLE worker = startInquiry();
    ASSERT_TRUE(waitForRows(1));
    ASSERT_TRUE(waitUntilInTimedWait(worker)) << "the inquiry awaits the scanner";
    // The radio goes off while the answer is still held back. With the scale set to 0 first, the
    // scanner could answer normally before the lookup failed.
    stack().setRadioMode(RadioMode::off);
    stack().setTimeScale(0.0);  // the scanner's time comes now
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)}));
    EXPECT_NE(debugText().find("Socket Error: "), std::string::npos);
    EXPECT_EQ(listRows(page).size(), 1u) << "what was found stays";
    // One row at a normal end would be bound; the error is what prevents it here.
    EXPECT_FALSE(stack().hasLinkKey(gps));
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(readFlag(&searchBusy), 0);
}

TEST_F(InquiryTest, AFullTableLeavesFurtherDevicesOutAndSaysHowMany) {
    // Leaves exactly two entries free. Four devices then answer, two fit, and the other two make
    // up the number in the message.
    for (int i = 0; i < DEVICE_TABLE_ENTRIES - 2; i++) {
        WCHAR key[32];
        // Ten zeros and two digits make a twelve-digit address, so i = 7 gives 000000000007(1).
        // Distinct keys keep the stored bindings from being taken for duplicates.
        wsprintfW(key, u"0000000000%02d(1)", i);
        storeBinding({key, u"Stored", u"COM0", 1, 0});
    }
    resetPage();
    nlohmann::json devices = nlohmann::json::array();
    for (int i = 0; i < 4; i++) {
        char address[32];
        std::snprintf(address, sizeof address, "00:80:98:25:a1:b%d", i);
        devices.push_back({{"address", address}, {"name", "Device"}, {"answerAfterMs", i}});
    }
    useWorld({{"devices", devices}});
    inquire();
    EXPECT_EQ(deviceTable.entryCount, DEVICE_TABLE_ENTRIES);
    EXPECT_EQ(listRows(page).size(), size_t(DEVICE_TABLE_ENTRIES));
    EXPECT_TRUE(debugSaid("Drumveil: ERROR: Device table full, 2 not listed"));
}

TEST_F(InquiryTest, ALongDeviceNameIsCutTo255) {
    // The second device is there to make two rows, so that no automatic binding starts and renames
    // the entry under test.
    useWorld({{"devices",
               {{{"address", "00:80:98:25:a1:b2"}, {"name", std::string(300, 'x')}},
                {{"address", "00:80:98:25:a1:b3"}, {"name", "Other"}}}}});
    inquire();
    ASSERT_EQ(deviceTable.entryCount, 2);
    // The string is built up to the terminator, so equality proves both the cut and that a
    // terminator follows the 255th character.
    EXPECT_EQ(std::u16string(deviceTable.entries[0].name), std::u16string(255, u'x'));
}

}  // namespace
}  // namespace pelmora::testing
