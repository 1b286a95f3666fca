// The SPP service search of one device: the entries it fills and appends, the messages and
// lines for every kind of answer, and everything the SDP parser handed out given back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet/resource_ids.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/com/com_accounting.h"
#include "discovery_fixture.h"
#include "emulator/kernel/fault_plan.h"
#include "emulator/kernel/modules.h"
#include "platform/wide_runtime.h"

namespace pelmora::testing {
namespace {

using sdp::Bytes;
// The same twelve digits stand as key text and colon text in addScanner and as the "address" of
// the test worlds, so a change here has to be made in all of them.
constexpr BT_ADDR scanner = 0x00809825a1b2ull;

// The worker is started with a null argument, so the entry to search and the place for its results
// pass through these two globals. Set the index before calling search().
int searchedIndex = 0;
// Nothing here clears this between searches, so a test that searches several times depends on each
// search filling it anew.
FoundServices found;

// The search, and the table taking what it found, as the binding workflow runs them.
DWORD WINAPI searchOnWorker(LPVOID) {
    // The search runs through the loaded applet's own function table, and its reports are directed
    // to the devices page before anything can fail and want to show a box.
    const AppletInternals& applet = loadedApplet();
    applet.reportTo(*applet.devicesPage);
    // The search gets a copy of the entry, so what it finds reaches the table only through found,
    // when placeFoundServices writes it back by index.
    const DeviceEntry searched = applet.deviceTable->entries[searchedIndex];
    applet.searchSppServices(&searched, &found);
    applet.placeFoundServices(searchedIndex, &found);
    return 0;
}

// Widens char by char, which is right for ASCII only; the accented names below are therefore
// written out as UTF-16 literals.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class SppSearchTest : public DiscoveryFixture {
protected:
    // Every test starts with the scanner already listed and chosen as the entry to search.
    void SetUp() override {
        DiscoveryFixture::SetUp();
        searchedIndex = addScanner(u"Scanner");
    }

    // Returns what appendDeviceEntry gives back, which the tests use as the index of the new
    // entry.
    int addScanner(const std::u16string& name) {
        DeviceEntry entry;
        // Zeroing gives the entry channel 0 and sppFound 0, the values that later mean a search
        // has bound nothing. It also supplies the terminator that wcsncpy leaves out when the name
        // fills its limit.
        std::memset(&entry, 0, sizeof(entry));
        entry.address = scanner;
        wcscpy(entry.addressKey, u"00809825a1b2");
        wcscpy(entry.addressText, u"00:80:98:25:a1:b2");
        wcsncpy(entry.name, name.c_str(), ENTRY_NAME_CHARS - 1);
        return appendDeviceEntry(&entry, 1);
    }

    // The scanner answers with these services, or with these bytes whole.
    void scannerOffers(const nlohmann::json& services) {
        useWorld({{"devices",
                   {{{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}, {"services", services}}}}});
    }
    // Takes the raw answer, so a test can send records that a list of services could not express,
    // or bytes that are no valid answer at all.
    void scannerAnswers(const Bytes& response) {
        useWorld({{"devices",
                   {{{"address", "00:80:98:25:a1:b2"},
                     {"name", "Scanner"},
                     {"sdpResponse", sdp::hex(response)}}}}});
    }

    // A failed ASSERT in a helper leaves only the helper, so the calling test goes on after a
    // worker that did not finish and reports further failures of its own.
    void search() { ASSERT_TRUE(runWorker(searchOnWorker, nullptr)); }

    const DeviceEntry& entry(int index) { return deviceTable.entries[index]; }
    // The counts are not reset inside the loops below, so a leak in one case also fails the cases
    // after it. Look at the first failing case.
    bool everythingGivenBack() {
        auto usage = emu::com::ComAccounting::instance().usage();
        return usage.liveObjects == 0 && usage.liveAllocations == 0 && usage.foreignFrees == 0;
    }
};

// The first service goes into the searched entry and the second into a new entry that repeats the
// device's address in all three forms. Each name becomes the device name with the service name in
// brackets.
TEST_F(SppSearchTest, TwoServicesFillTheEntryAndOneAddedEntry) {
    scannerOffers({{{"classes", {"0x1101"}}, {"rfcommChannel", 1}, {"name", "Port A"}},
                   {{"classes", {"0x1101"}}, {"rfcommChannel", 3}, {"name", "Port B"}}});
    search();
    // Stops the test here if the second entry is missing, because entry(1) is read below.
    ASSERT_EQ(deviceTable.entryCount, 2);
    EXPECT_EQ(deviceTable.rowCount, 1) << "the added entry has no row yet";
    EXPECT_EQ(std::u16string(entry(0).name), u"Scanner(Port A)");
    EXPECT_EQ(entry(0).serverChannel, 1);
    EXPECT_EQ(entry(0).sppFound, 1);
    EXPECT_EQ(std::u16string(entry(1).name), u"Scanner(Port B)");
    EXPECT_EQ(entry(1).serverChannel, 3);
    EXPECT_EQ(entry(1).sppFound, 1);
    EXPECT_EQ(entry(1).address, scanner);
    EXPECT_EQ(std::u16string(entry(1).addressKey), u"00809825a1b2");
    EXPECT_EQ(std::u16string(entry(1).addressText), u"00:80:98:25:a1:b2");
    EXPECT_EQ(std::u16string(entry(1).port), u"");
    EXPECT_EQ(entry(1).portHandle, 0u);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(debugSaid("Found a SPP!"));
    EXPECT_TRUE(everythingGivenBack());
}

// An SPP class alone makes a record count: with a missing or 16-bit channel value, sppFound is
// still 1 and the channel stays 0. In the PSM case the L2CAP value 3 equals the RFCOMM UUID
// 0x0003, so the error line is written there, and the channel 5 then comes from the real RFCOMM
// descriptor.
TEST_F(SppSearchTest, EveryKindOfAnswer) {
    const Bytes sppClass = sdp::sequence({sdp::uuid16(0x1101)});
    const struct {
        const char* name;
        Bytes response;
        // The length is also the expected number of entries. {2, 6} means that the searched entry
        // gets 2 and one added entry gets 6, while channel 4 of the DUN record between them
        // appears nowhere.
        std::vector<int> channels;  // of the searched entry, then of each added one
        int sppFound;
        // These lines must be among those written during the case, in any order; other lines are
        // allowed.
        std::vector<std::string> lines;
        // Text and caption ids of the boxes. Unlike the lines, this list must match exactly, so an
        // empty one means that no box may appear.
        std::vector<std::pair<UINT, UINT>> boxes;
    } cases[] = {
        {"SPP as a 128-bit class",
         sdp::sequence({sdp::record({{0x0001, sdp::sequence({sdp::uuid128(0x1101)})},
                                     {0x0004, sdp::rfcommProtocols(4)}})}),
         {4}, 1, {"Found a 128-bit SPP!"}, {}},
        {"the RFCOMM entry ends its descriptor",
         sdp::sequence({sdp::record({{0x0001, sppClass},
                                     {0x0004, sdp::sequence({sdp::sequence({sdp::uuid16(0x0100)}),
                                                             sdp::sequence({sdp::uuid16(0x0003)})})}})}),
         {0}, 1, {"Drumveil: ERROR: Misformatted SDP Record"}, {}},
        {"RFCOMM followed by a 16-bit value",
         sdp::sequence({sdp::record(
             {{0x0001, sppClass},
              {0x0004, sdp::sequence({sdp::sequence({sdp::uuid16(0x0100)}),
                                      sdp::sequence({sdp::uuid16(0x0003), sdp::uint16(5)})})}})}),
         {0}, 1, {"Drumveil: ERROR: Misformatted SDP Record"}, {}},
        {"the L2CAP PSM 3 reads as RFCOMM; the channel comes from the RFCOMM descriptor",
         sdp::sequence({sdp::record(
             {{0x0001, sppClass},
              {0x0004, sdp::sequence({sdp::sequence({sdp::uuid16(0x0100), sdp::uint16(3)}),
                                      sdp::sequence({sdp::uuid16(0x0003), sdp::uint8(5)})})}})}),
         {5}, 1, {"Drumveil: ERROR: Misformatted SDP Record"}, {}},
        {"a record without a class list among SPP ones",
         sdp::sequence({sdp::record({{0x0004, sdp::rfcommProtocols(9)}}),
                        sdp::serialPortRecord(2, std::nullopt)}),
         {2}, 1, {"Couldn't get profile descriptor list"}, {}},
        {"a headset only",
         sdp::sequence({sdp::record({{0x0001, sdp::sequence({sdp::uuid16(0x1108)})},
                                     {0x0004, sdp::rfcommProtocols(2)}})}),
         {0}, 0, {"Drumveil: Device does not support SPP"},
         {{IDS_NO_SERIAL_SERVICE, IDS_APPLET_DESCRIPTION}}},
        {"no records", sdp::sequence({}), {0}, 0, {"Drumveil: Device does not support SPP"},
         {{IDS_NO_SERIAL_SERVICE, IDS_APPLET_DESCRIPTION}}},
        {"SPP records on channels 2 and 6 and a DUN record between",
         sdp::sequence({sdp::serialPortRecord(2, std::nullopt),
                        sdp::record({{0x0001, sdp::sequence({sdp::uuid16(0x1103)})},
                                     {0x0004, sdp::rfcommProtocols(4)}}),
                        sdp::serialPortRecord(6, std::nullopt)}),
         {2, 6}, 1, {"Found a SPP!"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have added entries and set the channel and sppFound, so each case
        // starts with a fresh table and a fresh index.
        clearDeviceTable();
        searchedIndex = addScanner(u"Scanner");
        // Boxes and debug lines pile up over the whole loop. The counts taken before the search
        // mark where this case's own output begins.
        const size_t shownBefore = boxes().size();
        const size_t linesBefore = debugLines().size();
        scannerAnswers(c.response);
        search();

        // Has to hold before the loop below, which reads one entry for each expected channel.
        ASSERT_EQ(deviceTable.entryCount, (int)c.channels.size());
        for (size_t i = 0; i < c.channels.size(); i++)
            EXPECT_EQ(entry((int)i).serverChannel, c.channels[i]) << "entry " << i;
        EXPECT_EQ(entry(0).sppFound, c.sppFound);
        EXPECT_EQ(std::u16string(entry(0).name), u"Scanner") << "no record carries a name";
        const auto lines = debugLines();
        const std::vector<std::string> said(lines.begin() + linesBefore, lines.end());
        for (const auto& line : c.lines)
            EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line;
        std::vector<Box> expected;
        for (auto [textId, captionId] : c.boxes) expected.push_back(box(textId, captionId));
        const std::vector<Box> shown = boxes();
        EXPECT_EQ(std::vector<Box>(shown.begin() + shownBefore, shown.end()), expected);
        EXPECT_TRUE(everythingGivenBack());
    }
}

// A broken answer may end in either of two ways, and the test accepts both, but each must come
// with its own box and its own effect on sppFound. In both, one box is shown, no entry is added
// and all memory is returned.
TEST_F(SppSearchTest, AnswersThatDoNotParseShowTheGeneralError) {
    const struct {
        const char* name;
        Bytes response;
    } cases[] = {
        {"cut short", {0x35, 0x10, 0x35, 0x03, 0x09, 0x00}},
        {"a length past the end", {0x36, 0xFF, 0xFF}},
        {"no sequence at all", sdp::uint8(7)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from 1 makes the two outcomes distinguishable: the general error leaves the 1
        // standing, while the verdict of no serial service must write 0. The table is not cleared
        // in this loop, so the value is set again for each case.
        deviceTable.entries[searchedIndex].sppFound = 1;  // from an earlier search
        const size_t shownBefore = boxes().size();
        scannerAnswers(c.response);
        search();
        // Exactly one new box, and a hard stop otherwise, since back() needs a list that is not
        // empty.
        ASSERT_EQ(boxes().size(), shownBefore + 1);
        const Box shown = boxes().back();
        // The parser's verdict decides which of the two a broken answer gets.
        if (shown == box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)) {
            EXPECT_TRUE(debugSaid("Drumveil: ERROR: ServiceAndAttributeSearchParse"));
            EXPECT_EQ(entry(searchedIndex).sppFound, 1) << "kept on this path";
        } else {
            EXPECT_EQ(shown, box(IDS_NO_SERIAL_SERVICE, IDS_APPLET_DESCRIPTION));
            EXPECT_EQ(entry(searchedIndex).sppFound, 0);
        }
        EXPECT_EQ(deviceTable.entryCount, 1);
        EXPECT_TRUE(everythingGivenBack());
    }
}

TEST_F(SppSearchTest, NoMemoryForTheRecordsIsAParseError) {
    scannerOffers({{{"classes", {"0x1101"}}, {"rfcommChannel", 1}, {"name", "Port A"}}});
    // With no allocation allowed, a well-formed answer has to fail in the same way as one that
    // cannot be parsed. The accounting is a shared instance, so the limit is lifted straight after
    // the search.
    emu::com::ComAccounting::instance().limitAllocations(0);
    search();
    emu::com::ComAccounting::instance().limitAllocations(std::nullopt);
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)}));
    EXPECT_TRUE(debugSaid("Drumveil: ERROR: ServiceAndAttributeSearchParse"));
    EXPECT_EQ(entry(0).serverChannel, 0);
    EXPECT_TRUE(everythingGivenBack());
}

// Service names arrive as bytes. "Caf\xe9 \xff" is not valid UTF-8, because a space follows the
// lead byte 0xe9, so each byte is taken as one Latin-1 character. Device and service name are each
// cut to 255 characters before they are joined.
TEST_F(SppSearchTest, ServiceNamesAreUtf8ElseLatin1AndCutToFit) {
    const std::string longName(300, 'n');
    std::string accented;
    // 300 letters of two bytes each make 600 bytes. A cut at 255 bytes would split a letter after
    // 127 whole ones; the expected 255 letters show that the cut counts characters.
    for (int i = 0; i < 300; i++) accented += "\xc3\xa9";
    const struct {
        const char* name;
        std::u16string deviceName;
        std::string serviceName;  // bytes
        // The last case joins 255 + 1 + 255 + 1 = 512 characters and keeps 511, so the closing
        // bracket is what gets lost.
        std::u16string shown;
    } cases[] = {
        {"UTF-8", u"Scanner", "Caf\xc3\xa9 \xe2\x82\xac", u"Scanner(Caf\u00e9 \u20ac)"},
        {"Latin-1 bytes", u"Scanner", "Caf\xe9 \xff", u"Scanner(Caf\u00e9 \u00ff)"},
        {"a service name of 300", u"Scanner", longName, u"Scanner(" + u16(longName.substr(0, 255)) + u")"},
        {"300 accented letters in UTF-8: 255 whole ones", u"Scanner", accented,
         u"Scanner(" + std::u16string(255, u'\u00e9') + u")"},
        {"both names long: the whole is cut to 511", std::u16string(400, u'd'), longName,
         (std::u16string(255, u'd') + u"(" + u16(longName.substr(0, 255)) + u")").substr(0, 511)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearDeviceTable();
        searchedIndex = addScanner(c.deviceName);
        scannerAnswers(sdp::sequence({sdp::serialPortRecord(1, c.serviceName)}));
        search();
        EXPECT_EQ(std::u16string(entry(0).name), c.shown);
        // The last character of the field must remain the terminator even when the name fills it.
        EXPECT_EQ(entry(0).name[ENTRY_NAME_CHARS - 1], 0);
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(everythingGivenBack());
}

TEST_F(SppSearchTest, ThePairingPinGoesToTheStackForItsOwnDeviceOnly) {
    auto& stack = emu::bluetooth::BluetoothStack::current();
    scannerOffers({{{"classes", {"0x1101"}}, {"rfcommChannel", 1}}});
    // A PIN is set, but for a different address, so the search must not hand it over for the
    // scanner.
    setPairingPin(0x0012ab34cd56ull, "0000", 4);
    search();
    EXPECT_FALSE(stack.holdsPin(scanner)) << "another device's PIN";

    setPairingPin(scanner, "4321", 4);
    search();
    EXPECT_TRUE(stack.pins().holds(scanner, "4321"));

    // Without btdrt.dll the search goes on, without the PIN.
    stack.pins().clear();
    device.handheld().get<emu::kernel::Modules>().setModuleMissing(u"btdrt.dll");
    // The two searches before have already set channel 1. Only with a new entry does the channel
    // checked below prove that this search worked without the library.
    clearDeviceTable();
    searchedIndex = addScanner(u"Scanner");
    search();
    EXPECT_FALSE(stack.holdsPin(scanner));
    EXPECT_EQ(entry(0).serverChannel, 1);
    EXPECT_TRUE(pinNowhereShown("4321"));
}

// In both cases the search ends in one box and one debug line, and the scanner's entry stays as it
// was. The loop can therefore reuse the table without clearing it.
TEST_F(SppSearchTest, ASearchThatGetsNoAnswerBindsNothing) {
    const nlohmann::json spp = {{{"classes", {"0x1101"}}, {"rfcommChannel", 1}}};
    const struct {
        const char* name;
        nlohmann::json world;
        Box shown;
        const char* line;
    } cases[] = {
        {"the device is out of range",
         {{"devices", {{{"address", "00:80:98:25:a1:b2"}, {"inRange", false}, {"services", spp}}}}},
         box(IDS_CONNECT_FAILED, IDS_CONNECT_FAILED_CAPTION),
         "Drumveil: Error while discovering services on device"},
        {"the radio is off: the lookup does not begin",
         {{"radio", {{"mode", "off"}}},
          {"devices", {{{"address", "00:80:98:25:a1:b2"}, {"services", spp}}}}},
         box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION),
         "Drumveil: ERROR: Could not discover services on device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t shownBefore = boxes().size();
        useWorld(c.world);
        search();
        const std::vector<Box> shown = boxes();
        EXPECT_EQ(std::vector<Box>(shown.begin() + shownBefore, shown.end()),
                  std::vector<Box>{c.shown});
        EXPECT_TRUE(debugSaid(c.line));
        EXPECT_EQ(entry(0).sppFound, 0);
        EXPECT_EQ(deviceTable.entryCount, 1);
    }
}

TEST_F(SppSearchTest, WinsockThatDoesNotStartEndsTheSearchWithOneBox) {
    scannerOffers({{{"classes", {"0x1101"}}, {"rfcommChannel", 1}}});
    emu::kernel::FaultPlan::instance().add(emu::kernel::Fault::of("WSAStartup", WSASYSNOTREADY, 1u));
    search();
    // Confirms that the planned failure was really met, so the box below is not due to some other
    // cause.
    EXPECT_EQ(emu::kernel::FaultPlan::instance().failuresCaused(), 1u);
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)}));
    // The error number follows this text, so only the beginning of the line is looked for.
    EXPECT_NE(debugText().find("Could not initialize winsock! Error = "), std::string::npos);
    EXPECT_NE(entry(0).sppFound, 1);
    EXPECT_EQ(deviceTable.entryCount, 1);
}

TEST_F(SppSearchTest, AFullTableLeavesFurtherServicesOut) {
    // With the scanner at index 0, this fills the table up to one free place.
    for (int i = 1; i < DEVICE_TABLE_ENTRIES - 1; i++) addScanner(u"Other");
    ASSERT_EQ(deviceTable.entryCount, DEVICE_TABLE_ENTRIES - 1);
    scannerOffers({{{"classes", {"0x1101"}}, {"rfcommChannel", 1}, {"name", "A"}},
                   {{"classes", {"0x1101"}}, {"rfcommChannel", 2}, {"name", "B"}},
                   {{"classes", {"0x1101"}}, {"rfcommChannel", 3}, {"name", "C"}},
                   {{"classes", {"0x1101"}}, {"rfcommChannel", 4}, {"name", "D"}}});
    search();
    // Of the four services, A fills the searched entry and B takes the last free place. C and D
    // find no room and make up the 2 in the debug line.
    EXPECT_EQ(deviceTable.entryCount, DEVICE_TABLE_ENTRIES);
    EXPECT_EQ(entry(0).serverChannel, 1);
    EXPECT_EQ(std::u16string(entry(DEVICE_TABLE_ENTRIES - 1).name), u"Scanner(B)");
    EXPECT_TRUE(debugSaid("Drumveil: ERROR: Device table full, 2 not listed"));
    EXPECT_TRUE(everythingGivenBack());
}

}  // namespace
}  // namespace pelmora::testing
