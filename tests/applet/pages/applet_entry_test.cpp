// The applet as the control panel meets it: its item, its answers to CPlApplet, the checks
// before the sheet opens, the single instance and the clean-up when the control panel closes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "control_panel_fixture.h"
#include "emulator/kernel/fault_plan.h"
#include "emulator/kernel/kernel.h"
#include "emulator/kernel/modules.h"
#include "platform/control_panel.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "emulator/window/snapshot.h"
#include "emulator/window/user_input.h"

namespace pelmora::testing {
namespace {

using emu::bluetooth::BluetoothStack;
using emu::bluetooth::HardwareStatus;

// The key under HKEY_LOCAL_MACHINE whose Disabled value can forbid the opening; setPolicy deletes
// and rebuilds it for each case.
constexpr const char16_t* policyKey = u"Comm\\NetworkPolicy\\Bluetooth";

// Drives the applet through an emulated control panel. setHardware and setPolicy prepare what the
// applet checks, and opensWith makes one whole attempt and judges it. openApplet returns a result
// when the call has come back, and nothing while a sheet is still up; the result of a call that
// ends later is read from lastOpenResult. Message boxes are collected by the presenter, so tests
// compare counts before and after.
class AppletEntryTest : public ControlPanelTest {
protected:
    void setHardware(HardwareStatus status, bool stackRunning = true) {
        auto& stack = device.handheld().get<BluetoothStack>();
        // The present world is read, changed in two fields and set again, so the rest of it stays
        // as it was.
        auto world = stack.world();
        world.radio.hardwareStatus = status;
        world.radio.stackRunning = stackRunning;
        stack.setWorld(world);
    }
    // Tells three states apart: nullopt leaves no key, an empty vector makes the key without the
    // value, and other bytes are written as they are.
    void setPolicy(std::optional<std::vector<BYTE>> value) {
        // Deleted first, so that a value from the case before cannot survive into one that expects
        // none.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, policyKey);
        if (!value) return;
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, policyKey, 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The type stays REG_DWORD whatever the length, which is how a 2-byte or 8-byte value of
        // that type comes about.
        if (!value->empty())
            RegSetValueExW(key, u"Disabled", 0, REG_DWORD, value->data(), DWORD(value->size()));
        RegCloseKey(key);
    }
    static std::vector<BYTE> dword(DWORD number) {
        // Copied in the machine's own byte order, as a program would store the number.
        std::vector<BYTE> bytes(4);
        std::memcpy(bytes.data(), &number, 4);
        return bytes;
    }
    // Opens the applet; when the sheet shows it is closed again by the user.
    // Returns whether it showed, and checks a refusal's message box.
    bool opensWith(std::optional<UINT> refusal) {
        // Earlier attempts in the same test may have shown boxes already, so this one is judged by
        // the difference.
        const size_t boxes = presenter->shown().size();
        auto result = openApplet();
        const bool showed = sheetCount() == 1;
        if (showed) {
            EXPECT_FALSE(result) << "CPL_DBLCLK returns only once the sheet has closed";
            EXPECT_TRUE(emu::window::input::closeSheet());
            settle();
            // An opening that showed its sheet ends with 1, a refused one with 0.
            EXPECT_EQ(host().lastOpenResult(), 1);
            // The hidden owner window lasts as long as the control panel: a later opening in
            // the same control panel would take the single-instance path.
            EXPECT_TRUE(host().close());
            openControlPanel();
        } else {
            EXPECT_EQ(result, 0);
        }
        auto shown = presenter->shown();
        if (!refusal) {
            EXPECT_EQ(shown.size(), boxes);
            return showed;
        }
        EXPECT_EQ(shown.size(), boxes + 1);
        // The method returns a value, so ASSERT cannot be used in it. This plain return keeps
        // back() from being called on an empty list and from judging an older box.
        if (shown.size() != boxes + 1) return showed;
        EXPECT_EQ(shown.back().text, text(*refusal, MESSAGE_CAPACITY));
        EXPECT_EQ(shown.back().caption, text(IDS_ERROR_CAPTION, OPEN_CAPTION_CAPACITY));
        EXPECT_EQ(shown.back().type, UINT(MB_SETFOREGROUND | MB_ICONWARNING));
        // At a refusal no sheet exists yet, so the box belongs to the control panel's window.
        EXPECT_EQ(shown.back().owner, host().window());
        EXPECT_EQ(*applet().resourceLibrary, nullptr) << "a refusal frees the resource library";
        return showed;
    }
};

TEST_F(AppletEntryTest, TheControlPanelShowsTheItemAsTheAppletDescribesIt) {
    openControlPanel();
    auto item = host().items().at(0);
    EXPECT_EQ(item.name, text(IDS_APPLET_NAME, APPLET_NAME_CAPACITY));
    EXPECT_EQ(item.description, text(IDS_APPLET_DESCRIPTION, APPLET_DESCRIPTION_CAPACITY));
    EXPECT_NE(item.icon, nullptr);
    nlohmann::json panel;
    // The snapshot lists all windows on the screen, so the panel is picked by its kind; it stays
    // null if none is there.
    for (auto& window : screenWindows())
        if (window.value("kind", "") == "control panel") panel = window;
    ASSERT_FALSE(panel.is_null());
    ASSERT_EQ(panel["items"].size(), 1u);
    EXPECT_EQ(panel["items"][0]["icon"], nlohmann::json({"64x64", "48x48", "32x32"}));
    EXPECT_EQ(*applet().resourceLibrary, nullptr) << "loaded for the inquiry only";
}

// The shell's title and tabs around the item follow the device's language; one the shell has no
// words for shows English.
TEST_F(AppletEntryTest, TheControlPanelsTitleAndTabsAreInTheDevicesLanguage) {
    struct Case {
        DWORD language;
        std::string title;
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {0x0409, "Settings", {"Personal", "System", "Connections"}},
        {0x0407, "Einstellungen", {"Persönlich", "System", "Verbindungen"}},
        {0x0404, "設定", {"個人", "系統", "連線"}},
        {0x0411, "Settings", {"Personal", "System", "Connections"}},
    };
    for (const auto& c : cases) {
        HKEY key = nullptr;
        // The language must be in the registry before the control panel opens, since the panel is
        // opened afresh for each case and the item read from that opening.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"MUI", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"CurLang", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.language),
                                 sizeof(DWORD)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        openControlPanel();
        nlohmann::json panel;
        for (auto& window : screenWindows())
            if (window.value("kind", "") == "control panel") panel = window;
        ASSERT_FALSE(panel.is_null()) << c.language;
        EXPECT_EQ(panel["text"], c.title) << c.language;
        EXPECT_EQ(panel["tabs"], nlohmann::json(c.tabs)) << c.language;
        EXPECT_EQ(panel["activeTab"], 2) << "the item is on the Connections tab";
        // Closed at the end of the pass, so that the next language gets a panel of its own.
        EXPECT_TRUE(host().close());
    }
}

TEST_F(AppletEntryTest, CplAppletAnswersEachMessage) {
    openControlPanel();
    // Takes a reference of the test's own, given back by FreeLibrary at the end, so the function
    // pointer stays valid through both exits.
    HMODULE library = LoadLibraryW(u"pelmoracpl.cpl");
    ASSERT_NE(library, nullptr);
    auto cplApplet = reinterpret_cast<APPLET_PROC>(
        reinterpret_cast<void*>(GetProcAddressW(library, u"CPlApplet")));
    ASSERT_NE(cplApplet, nullptr);
    // These messages are answered with 1, the bare 9 and 99 among them. The two that fill a
    // buffer, further down, answer 0.
    const struct {
        UINT message;
        LONG answer;
    } cases[] = {{CPL_INIT, 1},   {CPL_GETCOUNT, 1}, {CPL_INQUIRE, 1}, {CPL_SELECT, 1},
                 {CPL_STOP, 1},   {9, 1},            {99, 1}};
    for (const auto& c : cases) EXPECT_EQ(cplApplet(nullptr, c.message, 0, 0), c.answer) << c.message;

    WCHAR identifier[16];
    // Filled with a mark so that a write past the terminator shows: the name takes indexes 0 to 9,
    // the terminator 10, and 11 must still hold the mark.
    for (auto& c : identifier) c = u'#';
    EXPECT_EQ(cplApplet(nullptr, CPL_IDNAME, 0, reinterpret_cast<LPARAM>(identifier)), 0);
    EXPECT_EQ(std::u16string(identifier), u"Kastrovane");
    EXPECT_EQ(identifier[11], u'#') << "10 characters and the terminator, nothing more";

    NEWCPLINFOW info;
    // Filled with a non-zero byte first. A field the applet left alone would read 0x5a5a5a5a, so
    // the zeros below must come from the applet.
    std::memset(&info, 0x5a, sizeof(info));
    EXPECT_EQ(cplApplet(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.dwSize, sizeof(info));
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(info.lData, 0);
    EXPECT_EQ(info.szHelpFile[0], 0);
    EXPECT_EQ(info.szHelpFile[CPL_HELP_FILE_CHARS - 1], 0) << "the record is zeroed first";

    // The exit with no worker ever started, and again once the resource library is gone.
    EXPECT_EQ(cplApplet(nullptr, CPL_EXIT, 0, 0), 1);
    EXPECT_EQ(cplApplet(nullptr, CPL_EXIT, 0, 0), 1);
    FreeLibrary(library);
}

TEST_F(AppletEntryTest, ANameOrDescriptionTooLongIsCutToItsField) {
    // Put in place before the control panel opens, because the applet reads its name and
    // description during that opening.
    std::filesystem::copy_file(PELMORA_LONG_TEXTS_LIBRARY,
                               device.handheld().root().windowsFolder() / "Pelmora_Resources.dll",
                               std::filesystem::copy_options::overwrite_existing);
    openControlPanel();
    auto item = host().items().at(0);
    EXPECT_EQ(item.name, u"123456789012345678901234567890") << "30 characters and the terminator";
    EXPECT_EQ(item.description, u"12345678901234567890123456789012345678901234567890123456789012")
        << "62 characters and the terminator";
}

TEST_F(AppletEntryTest, WithoutTheResourceLibraryTheItemIsBlankAndDoesNotOpen) {
    ASSERT_TRUE(DeleteFileW(u"\\Windows\\Pelmora_Resources.dll"));
    openControlPanel();
    auto item = host().items().at(0);
    EXPECT_EQ(item.name, u"");
    EXPECT_EQ(item.description, u"");
    EXPECT_EQ(item.icon, nullptr);
    EXPECT_TRUE(debugSaid("Ostravel: Error loading Resource DLL in CreatePropertySheets"));
    // With nullopt, opensWith also checks that the number of boxes did not change.
    EXPECT_FALSE(opensWith(std::nullopt)) << "no texts, so no message box either";
    EXPECT_TRUE(presenter->shown().empty());
}

TEST_F(AppletEntryTest, PolicyDisabledRefusesTheOpening) {
    openControlPanel();
    // Any non-zero number refuses, and so does a value shorter than a DWORD. The 8-byte value does
    // not, although its first four bytes make 1: a value too long for a DWORD counts as none.
    const struct {
        const char* what;
        std::optional<std::vector<BYTE>> value;  // empty vector: key without the value
        bool refused;
    } cases[] = {
        {"Disabled = 1", dword(1), true},
        {"Disabled = 0xFFFFFFFF", dword(0xFFFFFFFF), true},
        {"a 2-byte value of 1", std::vector<BYTE>{1, 0}, true},
        {"Disabled = 0", dword(0), false},
        {"no value", std::vector<BYTE>{}, false},
        {"no key", std::nullopt, false},
        {"an 8-byte value", std::vector<BYTE>{1, 0, 0, 0, 1, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setPolicy(c.value);
        EXPECT_EQ(opensWith(c.refused ? std::optional<UINT>(IDS_POLICY_DISABLED) : std::nullopt),
                  !c.refused);
    }
    // With no hardware as well, the policy alone is said: one box.
    setHardware(HardwareStatus::notPresent);
    setPolicy(dword(1));
    // opensWith demands exactly one new box with this text, so the check fails both if the
    // hardware were asked first and if both refusals were shown.
    EXPECT_FALSE(opensWith(IDS_POLICY_DISABLED));
}

TEST_F(AppletEntryTest, HardwareThatIsMissingOrNotRunningRefusesTheOpening) {
    openControlPanel();
    // Of the status numbers, 0 and 1 alone refuse; a radio that is starting, shut down or in error
    // still lets the sheet open. A stack that is not running refuses even where the status says
    // running.
    const struct {
        const char* what;
        HardwareStatus status;
        bool stackRunning;
        bool refused;
    } cases[] = {
        {"status 0", HardwareStatus::unknown, true, true},
        {"status 1", HardwareStatus::notPresent, true, true},
        {"stack not running", HardwareStatus::running, false, true},
        {"status 2", HardwareStatus::initializing, true, false},
        {"status 3", HardwareStatus::running, true, false},
        {"status 4", HardwareStatus::shutdown, true, false},
        {"status 5", HardwareStatus::error, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setHardware(c.status, c.stackRunning);
        EXPECT_EQ(opensWith(c.refused ? std::optional<UINT>(IDS_NO_BLUETOOTH) : std::nullopt),
                  !c.refused);
    }
    // Back to working hardware, so that the refusals that follow can come only from the missing
    // function, the missing module or the failing call.
    setHardware(HardwareStatus::running);
    auto& modules = device.handheld().get<emu::kernel::Modules>();
    modules.setExportMissing(u"btdrt.dll", "BthGetHardwareStatus");
    EXPECT_FALSE(opensWith(IDS_NO_BLUETOOTH)) << "the function missing";
    // Put back before the whole module is taken away, so that the next refusal has one cause.
    modules.restoreExport(u"btdrt.dll", "BthGetHardwareStatus");
    modules.setModuleMissing(u"btdrt.dll");
    EXPECT_FALSE(opensWith(IDS_NO_BLUETOOTH)) << "btdrt.dll missing";
    modules.restoreModule(u"btdrt.dll");
    // Another failure than 1062 counts as success, and the status it left unwritten reads as
    // no hardware state.
    emu::kernel::FaultPlan::instance().add(emu::kernel::Fault::of("BthGetHardwareStatus", ERROR_GEN_FAILURE, 1u));
    EXPECT_FALSE(opensWith(IDS_NO_BLUETOOTH)) << "the call failing with another result";
    // Confirms that the refusal came from the planned failure; the plan is then used up, which the
    // successful opening after it relies on.
    EXPECT_EQ(emu::kernel::FaultPlan::instance().failuresCaused(), 1u);
    EXPECT_TRUE(opensWith(std::nullopt)) << "the next call answers again";
}

TEST_F(AppletEntryTest, ThePolicyIsCheckedBeforeTheRunningSheetIsFound) {
    EXPECT_FALSE(openApplet()) << "the sheet shows";
    // Set after the sheet is up. Had the running sheet been looked for first, the second opening
    // would have brought it forward and shown no box.
    setPolicy(dword(1));
    EXPECT_FALSE(openApplet()) << "the first sheet's call still runs";
    // The first call is still open behind its sheet, so this result can only be that of the
    // second.
    EXPECT_EQ(host().lastOpenResult(), 0);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, text(IDS_POLICY_DISABLED, MESSAGE_CAPACITY));
    EXPECT_EQ(sheetCount(), 1);
}

TEST_F(AppletEntryTest, TheSheetOpensOnTheDevicesPageWithBothTabsAndNoTitle) {
    EXPECT_FALSE(openApplet());
    auto shown = sheet();
    ASSERT_FALSE(shown.is_null());
    // The order is part of the check: the Devices tab comes first, and the active tab 0 below
    // refers to it.
    EXPECT_EQ(shown["tabs"], nlohmann::json({emu::toUtf8(text(IDS_DEVICES_TAB, TAB_TITLE_CAPACITY)),
                                             emu::toUtf8(text(IDS_SETTINGS_TAB, TAB_TITLE_CAPACITY))}));
    EXPECT_EQ(shown["activeTab"], 0);
    EXPECT_EQ(shown["text"], "") << "the callback empties the title";
    EXPECT_FALSE(control(IDC_DEVICE_LIST).is_null()) << "the Devices page is the one shown";
}

// The sheet asks its callback for the version of the controls it was written for.
TEST_F(AppletEntryTest, TheSheetCallbackAnswersItsVersionAndNothingElse) {
    openControlPanel();
    const auto callback = applet().propertySheetCallback;
    // Called directly and without a sheet window, so the answers must not depend on one.
    EXPECT_EQ(callback(nullptr, PSCB_GETVERSION, 0), 526);
    EXPECT_EQ(callback(nullptr, PSCB_INITIALIZED, 0), 0);
    EXPECT_EQ(callback(nullptr, PSCB_PRECREATE, 0), 0);
}

TEST_F(AppletEntryTest, TheSheetFlagsFollowTheBuildNumber) {
    openControlPanel();
    auto& version = device.handheld().get<emu::kernel::Kernel>().version();
    // Build 23090 is the first that gets the additional 0x4000. In the last case the number is
    // high enough, but the version call fails, and the flags are those of an old build.
    const struct {
        DWORD build;
        bool versionFails;
        int flags;
    } cases[] = {{23089, false, 0x2100}, {23090, false, 0x6100}, {30000, true, 0x2100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build);
        version.setBuildNumber(c.build);
        version.setFailure(c.versionFails ? std::optional<DWORD>(ERROR_INVALID_PARAMETER) : std::nullopt);
        EXPECT_FALSE(openApplet());
        EXPECT_EQ(sheet()["flags"], c.flags);
        // The owner window goes with the control panel. Without this close, the next pass would
        // find the running instance and its sheet would keep the flags of the pass before.
        EXPECT_TRUE(host().close()) << "the sheet closes with the control panel";
    }
    // The last case leaves the failure switched on.
    version.setFailure(std::nullopt);
}

TEST_F(AppletEntryTest, ASecondOpeningBringsTheFirstSheetToTheFront) {
    EXPECT_FALSE(openApplet());
    ASSERT_EQ(sheetCount(), 1);
    // The control panel comes over the sheet, and the user opens the item again.
    SetForegroundWindow(host().window());
    settle();
    // Makes sure that the sheet really was covered; otherwise the check at the end would hold even
    // if the second opening did nothing.
    EXPECT_EQ(screen()["windows"].back()["kind"], "control panel");
    EXPECT_FALSE(openApplet()) << "the first sheet's call still runs";
    EXPECT_EQ(host().lastOpenResult(), 0) << "the second opening returned 0";
    EXPECT_EQ(sheetCount(), 1) << "no second sheet";
    auto windows = screenWindows();
    std::string front;
    // The list runs from back to front, so the last match is the frontmost. The menu bar is
    // skipped because it lies over the sheet it belongs to.
    for (auto& window : windows)
        if (window.value("kind", "") != "menu bar") front = window.value("kind", "");
    EXPECT_EQ(front, "property sheet") << "the sheet is in front again";
    EXPECT_EQ(menuBarCount(), 1) << "its page made its menu bar anew, over it";
}

TEST_F(AppletEntryTest, TheOwnerWindowTakesNoControlPanelMessages) {
    EXPECT_FALSE(openApplet());
    // The hidden window's class is named with the applet's description, and the search is by
    // class, with no title given.
    HWND owner = FindWindowW(text(IDS_APPLET_DESCRIPTION, WINDOW_NAME_CAPACITY).c_str(), nullptr);
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(IsWindowVisible(owner));
    // Kept for comparison: an exit taken by mistake would free the library and clear this handle.
    const HMODULE strings = *applet().resourceLibrary;
    // Control panel messages are small numbers that window messages use too. A window procedure
    // that treated them as its own commands would quit or open something on ordinary window
    // traffic.
    for (UINT message : {CPL_DBLCLK, CPL_EXIT, CPL_NEWINQUIRE, CPL_IDNAME})
        SendMessageW(owner, message, 0, 0);
    settle();
    EXPECT_FALSE(debugSaid("Quitting Ostravel")) << "WM_KILLFOCUS is no exit";
    EXPECT_EQ(*applet().resourceLibrary, strings);
    EXPECT_EQ(sheetCount(), 1);
}

TEST_F(AppletEntryTest, ClosingTheControlPanelLetsTheAppletGo) {
    EXPECT_FALSE(openApplet());
    EXPECT_TRUE(emu::window::input::closeSheet());
    settle();
    EXPECT_EQ(host().lastOpenResult(), 1);
    EXPECT_NE(*applet().resourceLibrary, nullptr) << "kept until the exit";
    // Taken while the applet is in use, so that the check after the close reads its state through
    // this reference and does not ask applet() again.
    const AppletInternals& internals = applet();
    ASSERT_TRUE(host().close());
    EXPECT_TRUE(debugSaid("Quitting Ostravel"));
    EXPECT_EQ(*internals.resourceLibrary, nullptr);
    // The applet leaves the wait cursor set at its exit; it goes with the control panel.
    EXPECT_EQ(emu::window::screenSnapshot()["cursor"], "arrow");
}

}  // namespace
}  // namespace pelmora::testing
