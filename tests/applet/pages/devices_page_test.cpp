// The Devices page as the user meets it in the control panel: the state of its commands, the
// search and bind commands with one worker of each kind at a time, delete, the change of port
// with its dialog, and the one menu bar it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "applet/com_port_dialog.h"
#include "applet/devices_page.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "control_panel_fixture.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/kernel/kernel.h"
#include "emulator/devices/device_manager.h"
#include "emulator/kernel/fault_plan.h"
#include "emulator/text/utf.h"
#include "platform/controls.h"
#include "platform/shell.h"
#include "support/thread_activity.h"
#include "emulator/window/pen_and_keys.h"
#include "emulator/window/user_input.h"

namespace pelmora::testing {
namespace {

namespace input = emu::window::input;

constexpr const char* gpsAddress = "00:12:ab:34:cd:56";
constexpr const char16_t* gpsKey = u"0012ab34cd56(1)";

// The GPS receiver is bound already; the scanner is found by a search and asks for a PIN.
nlohmann::json neighbourhood(unsigned slowAnswerMs = 0) {
    nlohmann::json devices = nlohmann::json::array({
        {{"address", gpsAddress}, {"name", "GPS Receiver"}, {"pin", "0000"}, {"answerAfterMs", 0},
         {"services", {{{"classes", {"0x1101"}}, {"rfcommChannel", 1}, {"name", "NMEA"}}}}},
        {{"address", "00:80:98:25:a1:b2"}, {"name", "Scanner"}, {"pin", "1234"}, {"answerAfterMs", 50},
         {"services", {{{"classes", {"0x1101"}}, {"rfcommChannel", 3}, {"name", "Port A"}}}}},
    });
    // A device that answers late keeps the search running.
    if (slowAnswerMs)
        devices.push_back({{"address", "00:1e:3c:9a:0d:21"}, {"name", "Slow"}, {"answerAfterMs", slowAnswerMs}});
    return {{"devices", devices}};
}

// Soft key 1 and the menu's bind, delete and change-port commands, each enabled or not.
struct CommandState {
    bool bindKey, bind, remove, changePort;
    bool operator==(const CommandState&) const = default;
};
constexpr CommandState nothingSelected{false, false, false, false};
constexpr CommandState unboundSelected{true, true, false, false};
constexpr CommandState boundSelected{false, false, true, true};

class DevicesPageTest : public ControlPanelTest {
protected:
    void SetUp() override {
        ControlPanelTest::SetUp();
        storeBinding({gpsKey, u"GPS Receiver", u"COM9", 1, std::nullopt, std::nullopt});
    }

    // The sheet shows the Devices page with the stored binding as its only row.
    void openPage() {
        EXPECT_FALSE(openApplet()) << "the sheet shows";
        ASSERT_EQ(listRows().size(), 1u);
    }

    CommandState commandState() {
        return {softKeyEnabled(1), menuItemEnabled(IDM_BIND), menuItemEnabled(IDM_DELETE_BINDING),
                menuItemEnabled(IDM_CHANGE_PORT)};
    }
    // Selects `row` and waits until the page has recomputed its commands to `wanted`.
    bool selectAndExpect(int row, CommandState wanted) {
        if (!input::selectRow(row)) return false;
        return waitFor([&] { return commandState() == wanted; });
    }

    std::optional<std::u16string> storedPort() {
        return storedText(bindingKeyPath(gpsKey), u"Port");
    }

    size_t boxCount() { return presenter->shown().size(); }
};

TEST_F(DevicesPageTest, CommandsFollowTheSelectionAndARunningSearch) {
    useWorld(neighbourhood(60000));
    openPage();
    EXPECT_TRUE(selectAndExpect(0, boundSelected)) << "a bound row while no search runs";

    ASSERT_TRUE(input::command(IDM_SEARCH));
    // The stored binding, then the scanner; the GPS receiver answers too but has its row.
    ASSERT_TRUE(waitFor([&] { return listRows().size() == 2; }));
    EXPECT_EQ(listRows()[1][0], "Scanner");
    EXPECT_EQ(commandState(), nothingSelected) << "the search cleared the selection";
    ASSERT_EQ(*applet().searchBusy, 1) << "the slow device keeps the search running";

    EXPECT_TRUE(selectAndExpect(1, unboundSelected)) << "binding stays available during a search";
    EXPECT_TRUE(selectAndExpect(0, nothingSelected)) << "delete and change wait for the search";

    // A second search while one runs only says so: the list is not reset.
    ASSERT_TRUE(input::tap(IDC_SEARCH_BUTTON));
    EXPECT_TRUE(waitFor([&] { return debugSaid("Discovery already in progress"); }));
    EXPECT_EQ(listRows().size(), 2u);
    EXPECT_EQ(control(IDC_DEVICE_LIST)["selectionMark"], 0);
}

TEST_F(DevicesPageTest, ClosingTheControlPanelDuringASearchEndsItsWorker) {
    // What Winsock starts the control panel's process still holds when it ends.
    auto winsockLeft = std::make_shared<std::map<std::u16string, unsigned>>();
    emu::kernel::kernel().processes().onEnd([winsockLeft](emu::kernel::Process& process) {
        (*winsockLeft)[process.name()] = emu::bluetooth::BluetoothStack::winsock(process).startCount();
    });
    useWorld(neighbourhood(60000));
    openPage();
    ASSERT_TRUE(input::command(IDM_SEARCH));
    ASSERT_TRUE(waitFor([&] { return listRows().size() == 2; }));
    ASSERT_EQ(*applet().searchBusy, 1);
    auto& plan = emu::kernel::FaultPlan::instance();
    plan.startRecording();
    ASSERT_TRUE(host().close());
    unsigned cleanups = 0;
    for (const auto& call : plan.stopRecording())
        cleanups += call.function == "WSACleanup" && call.site.module == "pelmoracpl.cpl";
    EXPECT_EQ(cleanups, 2u) << "the exit releases Winsock twice";
    ASSERT_FALSE(winsockLeft->empty());
    for (const auto& [name, left] : *winsockLeft)
        EXPECT_EQ(left, 0u) << emu::toUtf8(name) << ": the start the inquiry held is given back";
    EXPECT_TRUE(debugSaid("Quitting Ostravel"));
    // The inquiry waited for the slow device; ended by force, nothing of it waits any more.
    settle();
    EXPECT_EQ(registry().subkeyNames(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device"),
              std::vector<std::u16string>{gpsKey});
}

TEST_F(DevicesPageTest, ClosingTheControlPanelWhileTheSearchAsksForAPinWritesNothing) {
    // The one device found is bound by the search itself, which asks for its PIN. The device
    // answers its service search late, so a worker that went on would still be searching.
    registry().deleteKey(HKEY_LOCAL_MACHINE, bindingKeyPath(gpsKey));
    auto world = neighbourhood();
    world["devices"].erase(0);
    world["devices"][0]["answerAfterMs"] = 1500;
    useWorld(world);
    EXPECT_FALSE(openApplet());
    ASSERT_TRUE(input::command(IDM_SEARCH));
    settle();
    ASSERT_FALSE(topDialog().is_null()) << "the PIN dialog of the search's binding";
    ASSERT_TRUE(host().close());
    settle();
    EXPECT_TRUE(debugSaid("Quitting Ostravel"));
    EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device\\00809825a1b2(3)"));
    EXPECT_TRUE(registry().subkeyNames(HKEY_LOCAL_MACHINE, u"ControlPanel\\Kastrovane\\Device").empty());
    for (const auto& port : device.handheld().get<emu::devices::DeviceManager>().activeDevices())
        EXPECT_NE(emu::toUtf8(port.driverFile), "btd.dll") << emu::toUtf8(port.name) << " was registered";
    EXPECT_EQ(presenter->shown().size(), 0u) << "no message box of a pairing that went on";
}

// While the PIN dialog asks, its owner's menu bar takes no tap on its soft keys (the script's
// softkey is refused alike); the input-panel button between them, the shell's, still opens the
// soft keyboard for the PIN.
TEST_F(DevicesPageTest, BehindThePinDialogTheSoftKeysTakeNoTapButTheInputPanelButtonDoes) {
    registry().deleteKey(HKEY_LOCAL_MACHINE, bindingKeyPath(gpsKey));
    auto world = neighbourhood();
    world["devices"].erase(0);
    useWorld(world);
    EXPECT_FALSE(openApplet());
    ASSERT_TRUE(input::command(IDM_SEARCH));
    settle();
    ASSERT_FALSE(topDialog().is_null()) << "the PIN dialog of the search's binding";
    auto bar = [&] {
        for (auto& window : screenWindows())
            if (window.value("kind", "") == "menu bar") return window;
        return nlohmann::json();
    };
    ASSERT_FALSE(bar().is_null());
    auto centre = [](const nlohmann::json& rect) {
        return POINT{rect["x"].get<int>() + rect["width"].get<int>() / 2, rect["y"].get<int>() + rect["height"].get<int>() / 2};
    };
    ASSERT_TRUE(emu::window::input::penTap(centre(bar()["keyRects"][0])));
    settle();
    EXPECT_EQ(bar()["openMenu"], -1) << "the Menu soft key of the page behind the dialog";
    EXPECT_FALSE(input::softKey(0));
    ASSERT_TRUE(emu::window::input::penTap(centre(bar()["inputPanelRect"])));
    settle();
    auto windows = screenWindows();
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(),
                            [](const nlohmann::json& window) { return window.value("kind", "") == "input panel"; }));
    ASSERT_TRUE(host().close());
    settle();
}

TEST_F(DevicesPageTest, ASearchStartsFromTheStoredBindingsAlone) {
    storeBinding({u"000b0d4e7f10(1)", u"Adapter", u"COM8", 1, std::nullopt, std::nullopt});
    useWorld(neighbourhood());
    EXPECT_FALSE(openApplet());
    ASSERT_TRUE(input::command(IDM_SEARCH));
    settle();
    ASSERT_EQ(listRows().size(), 3u) << "two stored, the scanner found";
    EXPECT_EQ(listRows()[2][0], "Scanner");
    EXPECT_EQ(*applet().searchBusy, 0);

    // With the scanner gone, the next search shows only what is stored; with two rows the
    // search does not go on to bind anything.
    auto world = neighbourhood();
    world["devices"][1]["inRange"] = false;
    useWorld(world);
    ASSERT_TRUE(input::command(IDM_SEARCH));
    settle();
    ASSERT_EQ(listRows().size(), 2u);
    EXPECT_EQ(listRows()[0][2], "COM9");
    EXPECT_EQ(listRows()[1][2], "COM8");
}

TEST_F(DevicesPageTest, WhileTheBindThreadRunsOnlyItsStateShowsAndNoSecondWorkerStarts) {
    // The scanner takes its time to answer the service search, so the bind thread runs on
    // after the PIN dialog has gone.
    auto world = neighbourhood();
    world["devices"][1]["answerAfterMs"] = 1500;
    useWorld(world);
    openPage();
    ASSERT_TRUE(input::command(IDM_SEARCH));
    settle();
    ASSERT_EQ(listRows().size(), 2u);
    ASSERT_TRUE(selectAndExpect(1, unboundSelected));
    ASSERT_TRUE(input::softKey(1)) << "soft key 1 binds";
    settle();
    auto pinDialog = topDialog();
    ASSERT_FALSE(pinDialog.is_null()) << "the scanner asks for its PIN";
    EXPECT_EQ(*applet().bindBusy, 1);

    // A second bind, or a search, while the bind thread runs is refused.
    SendMessageW(devicesPage(), WM_COMMAND, IDM_BIND, 0);
    SendMessageW(devicesPage(), WM_COMMAND, IDM_SEARCH, 0);
    settle();
    EXPECT_TRUE(debugSaid("Drumveil: ERROR: Binding already in progress"));
    EXPECT_TRUE(debugSaid("Discovery already in progress"));
    EXPECT_EQ(topDialog()["handle"], pinDialog["handle"]) << "no second PIN dialog";

    ASSERT_TRUE(input::type(IDC_PIN_EDIT, u"1234"));
    ASSERT_TRUE(input::tap(IDC_PIN_OK));
    // The page is active again with a new bar, which shows what the bind thread set.
    const CommandState bindersState{false, true, false, false};
    ASSERT_TRUE(waitFor([&] { return topDialog().is_null() && !menuBar().is_null(); }));
    ASSERT_EQ(*applet().bindBusy, 1) << "the service search still runs";
    EXPECT_EQ(commandState(), bindersState);
    // Another row selected while the thread runs notifies the page, and leaves that state
    // alone: the bound GPS receiver's row would enable delete and change of port.
    // Sent, not tapped, so that the page has handled the notification when the call returns.
    HWND list = GetDlgItem(devicesPage(), IDC_DEVICE_LIST);
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, 0);
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    ASSERT_EQ(control(IDC_DEVICE_LIST)["selectionMark"], 0) << "the other row is selected";
    EXPECT_EQ(commandState(), bindersState);
    ASSERT_EQ(*applet().bindBusy, 1);

    settle();
    EXPECT_EQ(*applet().bindBusy, 0);
    ASSERT_EQ(listRows().size(), 2u);
    EXPECT_EQ(listRows()[1], (std::vector<std::string>{"Scanner(Port A)", "00:80:98:25:a1:b2", "COM8"}));
    EXPECT_TRUE(storedText(bindingKeyPath(u"00809825a1b2(3)"), u"Port"));
}

// Soft key 1 during a search stops it: the inquiry takes the answer it awaits when the stop
// comes (the adapter's) and asks for no further one (the slow device's), and the scanner is
// paired and bound once it has ended. At the held-back scale the adapter and the slow device
// would answer in an hour: they answer when the test sets the scale to 0.
TEST_F(DevicesPageTest, TheBindCommandDuringASearchStopsItAndBindsOnceItHasEnded) {
    auto& stack = device.handheld().get<emu::bluetooth::BluetoothStack>();
    stack.setTimeScale(1000.0);
    auto world = neighbourhood(6000);
    world["devices"][1]["answerAfterMs"] = 0;
    world["devices"].insert(world["devices"].begin() + 2,
                            nlohmann::json{{"address", "00:0b:0d:4e:7f:10"}, {"name", "Adapter"}, {"answerAfterMs", 3000}});
    useWorld(world);
    openPage();
    ASSERT_TRUE(input::command(IDM_SEARCH));
    ASSERT_TRUE(waitFor([&] { return listRows().size() == 2; }));
    ASSERT_EQ(listRows()[1][0], "Scanner");
    ASSERT_TRUE(waitUntilInTimedWait(*applet().inquiryThreadHandle)) << "the inquiry awaits the adapter";
    ASSERT_TRUE(selectAndExpect(1, unboundSelected));
    ASSERT_TRUE(input::softKey(1));
    stack.setTimeScale(0.0);
    ASSERT_TRUE(waitFor([&] { return !topDialog().is_null(); })) << "the scanner asks for its PIN";
    ASSERT_TRUE(input::type(IDC_PIN_EDIT, u"1234"));
    ASSERT_TRUE(input::tap(IDC_PIN_OK));
    ASSERT_TRUE(waitFor([&] { return *applet().bindBusy == 0 && *applet().searchBusy == 0; }));
    settle();
    const std::vector<std::vector<std::string>> rows = {
        {"GPS Receiver", gpsAddress, "COM9"},
        {"Scanner(Port A)", "00:80:98:25:a1:b2", "COM8"},
    };
    EXPECT_EQ(listRows(), rows) << "the bound entries alone";
    const DeviceTable& table = *applet().deviceTable;
    auto found = [&](BT_ADDR address) {
        return std::any_of(table.entries, table.entries + table.entryCount,
                           [&](const DeviceEntry& entry) { return entry.address == address; });
    };
    EXPECT_TRUE(found(0x000b0d4e7f10ull)) << "the answer awaited when the stop came is taken";
    EXPECT_FALSE(found(0x001e3c9a0d21ull)) << "the slow device was never asked for";
    EXPECT_TRUE(stack.hasLinkKey(0x00809825a1b2ull)) << "the scanner is paired";
}

TEST_F(DevicesPageTest, CommandsThatNeedASelectionDoNothingWithoutOne) {
    useWorld(neighbourhood());
    openPage();
    ASSERT_EQ(control(IDC_DEVICE_LIST)["selectionMark"], -1);
    // The menu offers them all, as a stale state could.
    HMENU menu = *applet().softKeyMenu;
    for (UINT command : {IDM_BIND, IDM_DELETE_BINDING, IDM_CHANGE_PORT})
        EnableMenuItem(menu, command, MF_BYCOMMAND | MF_ENABLED);
    SHEnableSoftkey(*applet().devicesMenuBar, 1, TRUE, TRUE);
    for (UINT command : {IDM_BIND, IDM_DELETE_BINDING, IDM_CHANGE_PORT}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(input::command(command));
        settle();
    }
    EXPECT_TRUE(topDialog().is_null()) << "no PIN dialog, no COM port dialog";
    EXPECT_EQ(boxCount(), 0u);
    EXPECT_EQ(storedPort(), u"COM9");
    EXPECT_EQ(listRows().size(), 1u);
    // A bind thread would have grayed these.
    EXPECT_EQ(commandState(), (CommandState{true, true, true, true}));
}

TEST_F(DevicesPageTest, DeleteRemovesTheSelectedBinding) {
    openPage();
    ASSERT_TRUE(selectAndExpect(0, boundSelected));
    ASSERT_TRUE(input::command(IDM_DELETE_BINDING));
    settle();
    EXPECT_TRUE(listRows().empty());
    EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, bindingKeyPath(gpsKey)));
    EXPECT_EQ(boxCount(), 0u);
}

TEST_F(DevicesPageTest, TheDialogOffersTheFreePortsLowestFirstAndMovesTheBinding) {
    offerPorts({2, 5, 7, 9});
    openPage();

    const struct {
        const char* what;
        std::optional<std::u16string> choice;  // nothing: cancel
        std::u16string portAfter;
    } cases[] = {
        {"cancel", std::nullopt, u"COM9"},
        {"the lowest, preselected", u"", u"COM2"},
        {"another one chosen", u"COM7", u"COM7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string before = *storedPort();
        // A change refills the list, which takes the selection away.
        ASSERT_TRUE(selectAndExpect(0, boundSelected));
        ASSERT_TRUE(input::command(IDM_CHANGE_PORT));
        settle();
        auto dialog = topDialog();
        ASSERT_FALSE(dialog.is_null());
        EXPECT_EQ(dialog["text"], emu::toUtf8(text(IDS_PORT_DIALOG_TITLE, MESSAGE_CAPACITY)));
        EXPECT_EQ(control(IDOK)["text"], emu::toUtf8(text(IDS_OK_BUTTON, MESSAGE_CAPACITY)));
        EXPECT_EQ(control(IDC_PORT_CANCEL)["text"], emu::toUtf8(text(IDS_CANCEL_BUTTON, MESSAGE_CAPACITY)));
        EXPECT_EQ(control(IDC_PORT_PROMPT)["text"], emu::toUtf8(text(IDS_PORT_DIALOG_PROMPT, MESSAGE_CAPACITY)));
        // The port the binding uses now is not free, so it is not offered.
        std::vector<std::string> offered;
        for (int index : {2, 5, 7, 9})
            if (u"COM" + std::u16string(1, char16_t(u'0' + index)) != before)
                offered.push_back("COM" + std::to_string(index));
        EXPECT_EQ(control(IDC_PORT_LIST)["entries"], nlohmann::json(offered));
        EXPECT_EQ(control(IDC_PORT_LIST)["selection"], 0);

        if (!c.choice) {
            ASSERT_TRUE(input::tap(IDC_PORT_CANCEL));
        } else {
            if (!c.choice->empty()) {
                ASSERT_TRUE(input::choose(IDC_PORT_LIST, *c.choice));
            }
            settle();
            ASSERT_TRUE(input::tap(IDOK));
        }
        settle();
        EXPECT_TRUE(topDialog().is_null());
        EXPECT_EQ(storedPort(), c.portAfter);
        EXPECT_EQ(listRows().at(0).at(2), emu::toUtf8(c.portAfter));
        EXPECT_EQ(boxCount(), 0u);
    }
}

// Read as a port, an empty choice is COM0 (the fourth-character rule), whatever the list
// offered: the binding would move there and store an empty "Port".
TEST_F(DevicesPageTest, AChoiceThatCannotBeReadMovesNothing) {
    offerPorts({2, 5, 7, 9});
    openPage();
    ASSERT_TRUE(selectAndExpect(0, boundSelected));
    ASSERT_TRUE(input::command(IDM_CHANGE_PORT));
    settle();
    ASSERT_FALSE(topDialog().is_null());
    emu::kernel::FaultPlan::instance().add(emu::kernel::Fault::of("GetWindowTextW", ERROR_INVALID_WINDOW_HANDLE, 1u));
    ASSERT_TRUE(input::tap(IDOK));
    settle();
    EXPECT_EQ(emu::kernel::FaultPlan::instance().failuresCaused(), 1u);
    EXPECT_TRUE(topDialog().is_null());
    EXPECT_EQ(storedPort(), u"COM9");
    EXPECT_EQ(listRows().at(0).at(2), "COM9");
    for (const auto& port : device.handheld().get<emu::devices::DeviceManager>().activeDevices())
        EXPECT_NE(emu::toUtf8(port.name), "COM0:");
    EXPECT_EQ(boxCount(), 0u);
}

TEST_F(DevicesPageTest, WithNoFreePortTheChangeSaysSoInsteadOfTheDialog) {
    offerPorts({});
    openPage();
    ASSERT_TRUE(selectAndExpect(0, boundSelected));
    ASSERT_TRUE(input::command(IDM_CHANGE_PORT));
    settle();
    EXPECT_TRUE(topDialog().is_null());
    auto shown = presenter->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, text(IDS_NO_FREE_PORT, MESSAGE_CAPACITY));
    EXPECT_EQ(shown[0].caption, text(IDS_APPLET_DESCRIPTION, CAPTION_CAPACITY));
    EXPECT_EQ(shown[0].type, UINT(MB_OK));
    EXPECT_EQ(shown[0].owner, devicesPage());
    EXPECT_EQ(storedPort(), u"COM9");
}

TEST_F(DevicesPageTest, TheChangeOfPortMessageIsTakenOnlyWithItsMark) {
    offerPorts({2, 5, 9});
    openPage();
    // Without a selection: only the page's own message, nothing changes.
    WCHAR com2[] = u"COM2";
    SendMessageW(devicesPage(), WM_CHANGEPORT, reinterpret_cast<WPARAM>(com2), 1);
    settle();
    ASSERT_EQ(boxCount(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, text(IDS_GENERAL_ERROR, MESSAGE_CAPACITY));
    EXPECT_EQ(presenter->shown()[0].caption, text(IDS_ERROR_CAPTION, CAPTION_CAPACITY));
    EXPECT_TRUE(debugSaid("Drumveil: ERROR: Could not change the COM port"));
    EXPECT_EQ(storedPort(), u"COM9");

    const struct {
        LPARAM mark;
        const char16_t* port;
        std::u16string portAfter;
        size_t newBoxes;
    } cases[] = {
        {0, u"COM2", u"COM9", 0},
        {2, u"COM2", u"COM9", 0},
        {0x20001, u"COM5", u"COM5", 0},  // only the low 16 bits count
        {1, u"COM2", u"COM2", 0},
        // COM1 is the built-in serial port: the move fails, and both the store operation
        // and the page say so.
        {1, u"COM1", u"COM2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(emu::toUtf8(c.port) + " " + std::to_string(c.mark));
        const size_t before = boxCount();
        ASSERT_TRUE(selectAndExpect(0, boundSelected)) << "a change takes the selection away";
        std::u16string port = c.port;
        SendMessageW(devicesPage(), WM_CHANGEPORT, reinterpret_cast<WPARAM>(port.data()), c.mark);
        settle();
        EXPECT_EQ(storedPort(), c.portAfter);
        EXPECT_EQ(boxCount(), before + c.newBoxes);
        for (size_t i = before; i < boxCount(); ++i)
            EXPECT_EQ(presenter->shown()[i].text, text(IDS_GENERAL_ERROR, MESSAGE_CAPACITY));
    }
}

TEST_F(DevicesPageTest, ExactlyOneMenuBarShowsAndTheAppletNamesIt) {
    offerPorts({});
    openPage();
    auto shownBar = [&] { return menuBar()["handle"].get<uintptr_t>(); };
    auto keptBar = [&] { return reinterpret_cast<uintptr_t>(*applet().devicesMenuBar); };
    EXPECT_EQ(menuBarCount(), 1);
    EXPECT_EQ(shownBar(), keptBar());

    // A message box over the page takes the bar away and the page makes it anew after.
    ASSERT_TRUE(selectAndExpect(0, boundSelected));
    ASSERT_TRUE(input::command(IDM_CHANGE_PORT));
    settle();
    ASSERT_EQ(boxCount(), 1u);
    EXPECT_EQ(menuBarCount(), 1);
    EXPECT_EQ(shownBar(), keptBar());
    EXPECT_EQ(menuBar()["softKeys"][0]["menu"].size(), 5u) << "the bar of menu 3037";

    // To the Settings page and back.
    ASSERT_TRUE(input::switchTab(1));
    settle();
    EXPECT_EQ(menuBarCount(), 1);
    EXPECT_EQ(menuBar()["softKeys"], nlohmann::json::array()) << "the Settings page's empty bar";
    ASSERT_TRUE(input::switchTab(0));
    settle();
    EXPECT_EQ(menuBarCount(), 1);
    EXPECT_EQ(shownBar(), keptBar());
}

}  // namespace
}  // namespace pelmora::testing
