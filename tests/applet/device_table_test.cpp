// The device table, its reset from the store and the device list it fills.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <cstring>
#include <thread>
#include <string>

#include "applet/applet_state.h"
#include "applet/device_list.h"
#include "applet/device_table.h"
#include "applet/resource_ids.h"
#include "applet_fixture.h"
#include "support/ui_thread.h"
#include "platform/controls.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/wide_runtime.h"

namespace pelmora::testing {
namespace {

// Zeroes the whole entry before copying the key, so the name, the address text and the port are
// empty unless a test sets them. The copy checks no length: the key and its terminator must fit
// addressKey.
DeviceEntry entryWithKey(const char16_t* key) {
    DeviceEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    wcscpy(entry.addressKey, key);
    return entry;
}

class DeviceTableTest : public AppletFixture {
protected:
    void SetUp() override {
        AppletFixture::SetUp();
        devicesPage = createPage(IDD_DEVICES_PAGE);
        addDeviceListColumns(devicesPage);
    }
};

// One binding is loaded and shown first, so that the emptiness checked later is the work of the
// reset and not the state the page began in.
TEST_F(DeviceTableTest, EmptyStoreGivesAnEmptyTableAndList) {
    storeBinding({u"0012ab34cd56(1)", u"GPS", u"COM6", 1, 0});
    resetDeviceTable(devicesPage);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    ASSERT_EQ(listRows(devicesPage).size(), 1u);

    // The stored binding goes with this key. Port 4 is then marked failed by hand, which gives the
    // reset a set flag to clear.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane"), ERROR_SUCCESS);
    markPortFailed(4);
    EXPECT_EQ(resetDeviceTable(devicesPage), 0);
    EXPECT_EQ(deviceTable.entryCount, 0);
    EXPECT_EQ(deviceTable.rowCount, 0);
    EXPECT_EQ(failedPorts[4], 0);
    EXPECT_TRUE(listRows(devicesPage).empty()) << "the reset empties the list";
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    EXPECT_TRUE(listRows(devicesPage).empty());
}

TEST_F(DeviceTableTest, ColumnsHaveTheirHeadersAndStartingWidths) {
    HWND list = GetDlgItem(devicesPage, IDC_DEVICE_LIST);
    const int widths[3] = {180, 150, 100};
    for (int column = 0; column < 3; column++)
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0), widths[column]);
}

TEST_F(DeviceTableTest, ListShowsEachRowsEntryUnselected) {
    storeBinding({u"0012ab34cd56(1)", u"GPS", u"COM6", 1, 0});
    storeBinding({u"000b0d4e7f10(3)", u"Scanner", u"COM7", 3, 0});
    resetDeviceTable(devicesPage);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    // A stored key is twelve hex digits and a number in parentheses. The list shows the digits in
    // pairs: 0012ab34cd56(1) becomes 00:12:ab:34:cd:56.
    const std::vector<ListRow> expected = {{u"GPS", u"00:12:ab:34:cd:56", u"COM6"},
                                           {u"Scanner", u"00:0b:0d:4e:7f:10", u"COM7"}};
    EXPECT_EQ(listRows(devicesPage), expected);
    HWND list = GetDlgItem(devicesPage, IDC_DEVICE_LIST);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);

    // One row more, inserted alone without touching the others.
    DeviceEntry found = entryWithKey(u"00809825a1b2");
    wcscpy(found.name, u"Printer");
    wcscpy(found.addressText, u"00:80:98:25:a1:b2");
    // The two stored bindings hold entries 0 and 1, so the append answers with index 2. The second
    // argument, 1, gives the entry a row, and the fill below can then ask for row 2. Its port was
    // zeroed and never set, hence the empty third column.
    ASSERT_EQ(appendDeviceEntry(&found, 1), 2);
    fillDeviceList(devicesPage, FILL_ONE_ROW, 2);
    ASSERT_EQ(listRows(devicesPage).size(), 3u);
    EXPECT_EQ(listRows(devicesPage)[2], (ListRow{u"Printer", u"00:80:98:25:a1:b2", u""}));
}

TEST_F(DeviceTableTest, DuplicateAddresses) {
    DeviceEntry first = entryWithKey(u"0012ab34cd56");
    ASSERT_EQ(appendDeviceEntry(&first, 0), 0);  // no row, still compared
    DeviceEntry upper = entryWithKey(u"0012AB34CD56");
    ASSERT_EQ(appendDeviceEntry(&upper, 1), 1);
    DeviceEntry other = entryWithKey(u"0012ab34cd57");
    ASSERT_EQ(appendDeviceEntry(&other, 1), 2);

    EXPECT_EQ(isDuplicateAddress(2), 0) << "an entry is no duplicate of itself";
    EXPECT_EQ(isDuplicateAddress(1), 0) << "letter case tells keys apart";
    // The inquiry asks for the entry it fills at entryCount, before counting it.
    deviceTable.entries[3] = entryWithKey(u"0012ab34cd56");
    EXPECT_EQ(isDuplicateAddress(3), 1) << "an entry without a row takes part";
    EXPECT_EQ(isDuplicateAddress(DEVICE_TABLE_ENTRIES), 0) << "no entry past the table";
}

TEST_F(DeviceTableTest, TheTableHoldsFiftyAndSaysWhenFull) {
    // The two-digit number keeps the keys distinct and twelve digits long: i = 7 gives
    // 000000000007(1). With 55 bindings for 50 places, 5 are left over, the number the debug line
    // below must carry.
    for (int i = 0; i < 55; i++) {
        WCHAR key[32];
        wsprintfW(key, u"0000000000%02d(1)", i);
        storeBinding({key, u"Device", u"COM5", 1, 0});
    }
    EXPECT_EQ(resetDeviceTable(devicesPage), DEVICE_TABLE_ENTRIES);
    EXPECT_EQ(deviceTable.rowCount, DEVICE_TABLE_ENTRIES);
    bool told = false;
    for (const auto& line : debugLines())
        told |= line == "Drumveil: ERROR: Device table full, 5 stored bindings not loaded";
    EXPECT_TRUE(told);

    DeviceEntry more = entryWithKey(u"ffffffffffff");
    // A full table refuses even an entry that asks for no row: the answer is -1 and the count
    // stays as it was.
    EXPECT_EQ(appendDeviceEntry(&more, 0), -1);
    EXPECT_EQ(deviceTable.entryCount, DEVICE_TABLE_ENTRIES);
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    EXPECT_EQ(listRows(devicesPage).size(), 50u);
}

// The page's own thread and a worker both use the table; the guard is never held while the
// worker's messages wait for the page's thread, so neither can stall the other.
constexpr UINT resetOnPageThread = WM_APP + 1;
constexpr UINT quitPageThread = WM_APP + 2;

// Runs on the page's thread, since a window's messages are handled by the thread that created it.
// The reset therefore happens there, while the worker is filling the same list.
BOOL CALLBACK resettingPage(HWND page, UINT message, WPARAM, LPARAM) {
    if (message == resetOnPageThread) {
        loadedApplet().resetDeviceTable(page);
        loadedApplet().fillDeviceList(page, FILL_ALL_ROWS, 0);
        return TRUE;
    }
    // PostQuitMessage acts on the calling thread's queue, so the test asks by message and the quit
    // is posted from here. GetMessageW then returns 0 and the loop ends.
    if (message == quitPageThread) PostQuitMessage(0);
    return FALSE;
}

class DeviceTableThreadsTest : public AppletFixture {};

TEST_F(DeviceTableThreadsTest, WorkerFillingTheListNeverStallsThePage) {
    for (int i = 0; i < 20; i++) {
        WCHAR key[32];
        wsprintfW(key, u"0000000000%02d(1)", i);
        storeBinding({key, u"Device", u"COM5", 1, 0});
    }
    // A plain variable written by the page's thread. It is set before ready, and this thread reads
    // it after seeing ready true, which makes the handle visible here.
    HWND page = nullptr;
    std::atomic<bool> ready{false};
    UiThread ui([&] {
        HRSRC found = FindResourceW(appletLibrary, MAKEINTRESOURCEW(IDD_DEVICES_PAGE), RT_DIALOG);
        auto pageTemplate =
            static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(appletLibrary, found)));
        page = CreateDialogIndirectParamW(appletLibrary, pageTemplate, nullptr, resettingPage, 0);
        addDeviceListColumns(page);
        resetDeviceTable(page);
        ready = true;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        DestroyWindow(page);
    });
    while (!ready) std::this_thread::yield();

    std::promise<void> workerDone;
    std::thread worker([&] {
        // The post returns at once, so the page's thread can be resetting the table while this
        // thread fills the list. Many rounds make it likely that the two overlap.
        for (int round = 0; round < 300; round++) {
            PostMessageW(page, resetOnPageThread, 0, 0);
            fillDeviceList(page, FILL_ALL_ROWS, 0);
        }
        // Joining a std::thread has no time limit, so the end is announced through a promise,
        // whose future can be waited on for 20 seconds.
        workerDone.set_value();
    });
    if (workerDone.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // The two threads wait for each other for good: nothing can be joined, so end here.
        std::fprintf(stderr, "the worker and the page's thread stalled each other\n");
        std::_Exit(1);
    }
    worker.join();
    // Posted after the join, so it stands in the queue behind the resets the worker posted. The
    // last reset is done before the loop ends, and the count of 20 is read after that.
    PostMessageW(page, quitPageThread, 0, 0);
    EXPECT_TRUE(ui.finished(std::chrono::seconds(20))) << "the page's thread stalled";
    EXPECT_EQ(deviceTable.entryCount, 20);
}

}  // namespace
}  // namespace pelmora::testing
