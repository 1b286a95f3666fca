// The Settings page as the user meets it in the control panel: the radio and discoverable boxes
// against the stack's radio mode, the incoming port against its registry key, and the name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/kernel/fault_plan.h"
#include "control_panel_fixture.h"
#include "emulator/text/utf.h"
#include "platform/registry.h"
#include "emulator/window/user_input.h"

namespace pelmora::testing {
namespace {

namespace input = emu::window::input;
using emu::bluetooth::BluetoothStack;
using emu::bluetooth::RadioMode;

// Both paths leave out their root: this one is used under HKEY_LOCAL_MACHINE, the owner's under
// HKEY_CURRENT_USER, and the caller has to pass the matching one.
constexpr const char16_t* incomingKey = u"Software\\Microsoft\\Bluetooth\\Serial\\Ports\\Incoming";
constexpr const char16_t* ownerKey = u"ControlPanel\\Owner";

// The tests change state behind the open page: they set the stack's mode or a registry value, then
// either reactivate the page so that it reads the new state, or tap a box and check what the page
// wrote back and what it shows.
class SettingsPageTest : public ControlPanelTest {
protected:
    BluetoothStack& stack() { return device.handheld().get<BluetoothStack>(); }
    void setMode(RadioMode mode) { stack().setRadioMode(mode); }

    // Opens the sheet on the Settings page.
    void openPage() {
        EXPECT_FALSE(openApplet()) << "the sheet shows";
        // Tab 1 is the Settings page. A failed ASSERT in a helper returns from the helper only, so
        // the calling test still runs on.
        ASSERT_TRUE(input::switchTab(1));
        settle();
        ASSERT_FALSE(control(IDC_RADIO_ON).is_null()) << "the Settings page shows";
    }
    // The page is activated again and reads everything anew.
    void reactivate() {
        // Each switch is settled on its own, so the page has been left before it is entered again.
        ASSERT_TRUE(input::switchTab(0));
        settle();
        ASSERT_TRUE(input::switchTab(1));
        settle();
    }
    // value() gives the default when the control's object has no such field, but throws if the
    // control itself is null; openPage checks that for the radio box before a test asks for more.
    bool checked(int id) { return control(id).value("checked", false); }
    bool enabled(int id) { return control(id).value("enabled", false); }
    // The placeholder keeps a control without a text field apart from one whose text is empty,
    // which matters where a test expects "".
    std::string shown(int id) { return control(id).value("text", std::string("<none>")); }
    std::string string(UINT id, int capacity = MESSAGE_CAPACITY) { return emu::toUtf8(text(id, capacity)); }
    void tap(int id) {
        ASSERT_TRUE(input::tap(id)) << id;
        settle();
    }

    void setText(HKEY root, const std::u16string& path, const char16_t* name,
                 const std::u16string& value) {
        registry().setValue(root, path, name, REG_SZ, emu::registry::stringData(value));
    }
    // Counts the boxes whose text, caption and type all match; each comparison adds 0 or 1. The
    // presenter keeps every box of the test, so a caller in a loop compares with an earlier count.
    size_t notices() {
        size_t count = 0;
        for (const auto& box : presenter->shown())
            count += box.text == text(IDS_NOTICE, MESSAGE_CAPACITY) &&
                     box.caption == text(IDS_NOTICE_CAPTION, NOTICE_CAPTION_CAPACITY) &&
                     box.type == UINT(MB_SETFOREGROUND | MB_ICONINFORMATION);
        return count;
    }
};

TEST_F(SettingsPageTest, ThePageShowsItsTextsAndAnEmptyMenuBar) {
    openPage();
    EXPECT_EQ(shown(IDC_RADIO_ON), string(IDS_RADIO_ON));
    EXPECT_EQ(shown(IDC_DISCOVERABLE_LABEL), string(IDS_DISCOVERABLE_LABEL));
    EXPECT_EQ(shown(IDC_INCOMING_PORT_LABEL), string(IDS_INCOMING_PORT_LABEL));
    EXPECT_EQ(shown(IDC_INCOMING_PORT_CAPTION), string(IDS_INCOMING_PORT_CAPTION));
    EXPECT_EQ(shown(IDC_OWNER_NAME_CAPTION), string(IDS_OWNER_NAME_CAPTION));
    // There is one menu bar, but its key list is an empty array: the bar is present and carries no
    // soft keys.
    EXPECT_EQ(menuBarCount(), 1);
    EXPECT_EQ(menuBar()["softKeys"], nlohmann::json::array());
}

TEST_F(SettingsPageTest, TheRadioBoxesSwitchTheRadio) {
    openPage();
    // Either box can change both. Tapping discoverable while the radio is off switches the radio
    // on too, and clearing discoverable leaves the radio on as connectable. Only the second row
    // lets the stack differ from what the page read: the page shows off, so the tap means "on" and
    // asks for discoverable, although the stack is already connectable.
    const struct {
        const char* what;
        RadioMode modeBefore;     // as the page last read it
        RadioMode stackBefore;    // what the stack holds when the user taps
        int box;
        RadioMode modeAfter;
        bool radioChecked, discoverableChecked;
    } cases[] = {
        {"radio on from off", RadioMode::off, RadioMode::off, IDC_RADIO_ON, RadioMode::discoverable, true, true},
        {"radio on while connectable", RadioMode::off, RadioMode::connectable, IDC_RADIO_ON,
         RadioMode::discoverable, true, true},
        {"radio off", RadioMode::discoverable, RadioMode::discoverable, IDC_RADIO_ON, RadioMode::off,
         false, false},
        {"discoverable while off", RadioMode::off, RadioMode::off, IDC_DISCOVERABLE,
         RadioMode::discoverable, true, true},
        {"not discoverable", RadioMode::discoverable, RadioMode::discoverable, IDC_DISCOVERABLE,
         RadioMode::connectable, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order gives page and stack their separate states: the first mode is set before the
        // reactivation, so the page reads it, the second after it, so the page has not. The first
        // is only ever off or discoverable, since connectable would leave the discoverable box as
        // the row before had it.
        setMode(c.modeBefore);
        reactivate();
        setMode(c.stackBefore);
        tap(c.box);
        EXPECT_EQ(stack().radioMode(), c.modeAfter);
        EXPECT_EQ(checked(IDC_RADIO_ON), c.radioChecked);
        EXPECT_EQ(checked(IDC_DISCOVERABLE), c.discoverableChecked);
    }
}

TEST_F(SettingsPageTest, ARefreshShowsTheModeTheStackReports) {
    // Starts with discoverable so that its box is checked; only then can the connectable step
    // below tell a box left alone from one that was cleared.
    setMode(RadioMode::discoverable);
    openPage();
    EXPECT_TRUE(checked(IDC_RADIO_ON));
    EXPECT_TRUE(checked(IDC_DISCOVERABLE));
    // Connectable says nothing about discoverable: the box stays as it was.
    setMode(RadioMode::connectable);
    reactivate();
    EXPECT_TRUE(checked(IDC_RADIO_ON));
    EXPECT_TRUE(checked(IDC_DISCOVERABLE));
    setMode(RadioMode::off);
    reactivate();
    EXPECT_FALSE(checked(IDC_RADIO_ON));
    EXPECT_FALSE(checked(IDC_DISCOVERABLE));
}

TEST_F(SettingsPageTest, SwitchingTheRadioOffDoesNotReadTheNameAgain) {
    setText(HKEY_CURRENT_USER, ownerKey, u"Name", u"Alice");
    setMode(RadioMode::discoverable);
    openPage();
    EXPECT_EQ(shown(IDC_OWNER_NAME), "Alice");
    // Changed behind the page, so the shown name tells whether the registry was read again:
    // "Alice" means no, "Bob" means yes.
    setText(HKEY_CURRENT_USER, ownerKey, u"Name", u"Bob");
    tap(IDC_RADIO_ON);
    EXPECT_EQ(stack().radioMode(), RadioMode::off);
    EXPECT_EQ(shown(IDC_OWNER_NAME), "Alice");
    tap(IDC_RADIO_ON);
    EXPECT_EQ(shown(IDC_OWNER_NAME), "Bob") << "switching it on refreshes";
}

TEST_F(SettingsPageTest, TheNameIsTheOwnersElseTheDevicesElseNothing) {
    openPage();
    // The longest name that is shown. One more character makes 128, and such a name is not cut but
    // passed over whole: the owner's gives way to the device's name, the device's to an empty
    // text.
    const std::u16string longest(127, u'x');
    const struct {
        const char* what;
        std::optional<std::u16string> owner;  // nothing: no "Name" value
        bool ownerKeyExists;
        std::optional<std::u16string> deviceName;  // nothing: no Ident key
        std::u16string shown;
    } cases[] = {
        {"the owner's name", u"Alice", true, u"PocketPC", u"Alice"},
        {"127 characters", longest, true, u"PocketPC", longest},
        {"an empty owner name", u"", true, u"PocketPC", u"PocketPC"},
        {"no owner name", std::nullopt, true, u"PocketPC", u"PocketPC"},
        {"no owner key", std::nullopt, false, u"PocketPC", u"PocketPC"},
        {"an owner name too long", longest + u"x", true, u"PocketPC", u"PocketPC"},
        {"no name at all", std::nullopt, false, std::nullopt, u""},
        {"a device name too long", std::nullopt, false, longest + u"x", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys go before each row, so no name of the row before can be found. The owner key
        // is then created apart from its value, which allows the row where the key exists without
        // a "Name".
        registry().deleteKey(HKEY_CURRENT_USER, ownerKey);
        registry().deleteKey(HKEY_LOCAL_MACHINE, u"Ident");
        if (c.ownerKeyExists) registry().createKey(HKEY_CURRENT_USER, ownerKey);
        if (c.owner) setText(HKEY_CURRENT_USER, ownerKey, u"Name", *c.owner);
        if (c.deviceName) setText(HKEY_LOCAL_MACHINE, u"Ident", u"Name", *c.deviceName);
        reactivate();
        EXPECT_EQ(shown(IDC_OWNER_NAME), emu::toUtf8(c.shown));
    }
}

TEST_F(SettingsPageTest, TheIncomingPortIsWrittenOnTheHighestFreePortAndDeleted) {
    // The highest offered number wins, so 2, 5 and 9 give COM9. The second row shows that 0 is a
    // port like the others and not a sign for "none".
    const struct {
        std::vector<int> offered;
        std::u16string port;
    } cases[] = {{{2, 5, 9}, u"COM9"}, {{0}, u"COM0"}};
    openPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(emu::toUtf8(c.port));
        offerPorts(c.offered);
        // Notices add up over both rows, because the sheet stays open: the first row goes from 0
        // to 2, the second from 2 to 4.
        const size_t before = notices();
        tap(IDC_INCOMING_PORT);
        EXPECT_TRUE(checked(IDC_INCOMING_PORT));
        EXPECT_EQ(shown(IDC_INCOMING_PORT_NAME), emu::toUtf8(c.port));
        EXPECT_TRUE(enabled(IDC_INCOMING_PORT_NAME));
        EXPECT_TRUE(enabled(IDC_INCOMING_PORT_CAPTION));
        EXPECT_EQ(notices(), before + 1);

        auto dword = [](DWORD number) {
            return emu::registry::StoredValue{REG_DWORD, emu::registry::dwordData(number)};
        };
        // Comparing the vectors checks names, types, data, order and number at once, so a value
        // added to the key or written in another order needs a change here. Port is the only
        // string; the others are DWORDs.
        const std::vector<emu::registry::NamedValue> written = {
            {u"KeepDCD", dword(0)},        {u"RemoteDCB", dword(0)}, {u"Encryption", dword(0)},
            {u"Authentication", dword(1)}, {u"Server", dword(1)},
            {u"Port", {REG_SZ, emu::registry::stringData(c.port)}},
        };
        EXPECT_EQ(registry().values(HKEY_LOCAL_MACHINE, incomingKey), written);

        tap(IDC_INCOMING_PORT);
        EXPECT_FALSE(checked(IDC_INCOMING_PORT));
        EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, incomingKey));
        // Off shows in three places: the port name gives way to the off text, and both the name
        // and its caption are disabled. The key is deleted whole, not just its Port value.
        EXPECT_EQ(shown(IDC_INCOMING_PORT_NAME), string(IDS_INCOMING_PORT_OFF, CAPTION_CAPACITY));
        EXPECT_FALSE(enabled(IDC_INCOMING_PORT_NAME));
        EXPECT_FALSE(enabled(IDC_INCOMING_PORT_CAPTION));
        EXPECT_EQ(notices(), before + 2) << "switching off is noticed too";
    }
}

TEST_F(SettingsPageTest, WithoutAFreePortTheIncomingPortStaysOff) {
    offerPorts({});
    openPage();
    tap(IDC_INCOMING_PORT);
    // The tap is taken back: with no port to write, the box returns to unchecked and the label
    // says why, without creating the key.
    EXPECT_FALSE(checked(IDC_INCOMING_PORT));
    EXPECT_EQ(shown(IDC_INCOMING_PORT_NAME), string(IDS_NO_FREE_PORT_LABEL, CAPTION_CAPACITY));
    EXPECT_TRUE(debugSaid("ERROR: No Available COM Ports"));
    EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, incomingKey));
    // Stricter than counting notices: no box of any kind may have appeared.
    EXPECT_EQ(presenter->shown().size(), 0u);
}

TEST_F(SettingsPageTest, AFailedWriteKeepsTheOtherValuesAndShowsNoNotice) {
    // Only writes of this one value fail, so the key itself and the values before and after it can
    // still be made.
    registry().failValueWrites(u"Encryption", ERROR_ACCESS_DENIED);
    openPage();
    tap(IDC_INCOMING_PORT);
    EXPECT_TRUE(debugSaid("ERROR writing to registry"));
    EXPECT_EQ(shown(IDC_INCOMING_PORT_NAME), string(IDS_ERROR_CAPTION, CAPTION_CAPACITY));
    EXPECT_TRUE(checked(IDC_INCOMING_PORT)) << "the box stays as the user left it";
    EXPECT_FALSE(enabled(IDC_INCOMING_PORT_NAME)) << "the labels keep their state";
    EXPECT_EQ(notices(), 0u);
    std::vector<std::u16string> names;
    // Only the names are gathered, since the point is which writes took place: five of the six,
    // with "Encryption" left out of the middle.
    for (const auto& value : registry().values(HKEY_LOCAL_MACHINE, incomingKey)) names.push_back(value.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"KeepDCD", u"RemoteDCB", u"Authentication", u"Server",
                                                   u"Port"}))
        << "the writes after the failed one are made all the same";
    // The next activation shows the key's real state: a port is there.
    registry().failValueWrites(u"Encryption", ERROR_SUCCESS);
    reactivate();
    // "Encryption" is still missing from the key here, yet the port counts as on: a usable Port
    // value is enough for the display.
    EXPECT_TRUE(checked(IDC_INCOMING_PORT));
    EXPECT_TRUE(enabled(IDC_INCOMING_PORT_NAME));
}

TEST_F(SettingsPageTest, AnIncomingKeyThatCannotBeCreatedEndsTheSwitchSilently) {
    openPage();
    // Taken from the page while the port is off, to show below that the failed switch leaves the
    // label untouched.
    const std::string offLabel = shown(IDC_INCOMING_PORT_NAME);
    // Added after the page is open, so that opening the sheet cannot meet the fault meant for the
    // tap.
    emu::kernel::FaultPlan::instance().add(emu::kernel::Fault::of("RegCreateKeyExW", ERROR_CANTWRITE, 1u));
    tap(IDC_INCOMING_PORT);
    // Proves that the tap got as far as creating the key; without this, a tap that did nothing
    // would leave the key missing just the same.
    EXPECT_EQ(emu::kernel::FaultPlan::instance().failuresCaused(), 1u);
    EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, incomingKey));
    EXPECT_EQ(presenter->shown().size(), 0u) << "no notice, no error";
    EXPECT_FALSE(debugSaid("ERROR writing to registry"));
    EXPECT_TRUE(checked(IDC_INCOMING_PORT)) << "the box stays as the user left it";
    EXPECT_EQ(shown(IDC_INCOMING_PORT_NAME), offLabel);
    EXPECT_FALSE(enabled(IDC_INCOMING_PORT_NAME));
    // The next activation shows the key's real state: off.
    reactivate();
    EXPECT_FALSE(checked(IDC_INCOMING_PORT));
    EXPECT_EQ(shown(IDC_INCOMING_PORT_NAME), offLabel);
}

TEST_F(SettingsPageTest, TheIncomingKeyIsShownOnlyWithAUsablePort) {
    openPage();
    // The port has three states: nothing means no key, an empty vector means a key without a Port
    // value, and other bytes are stored as they are. Nine characters are the most that is
    // accepted; a tenth makes the port count as off instead of being cut. The last row stores 8
    // bytes, four UTF-16 units with no zero after them, and still reads as COM4.
    const struct {
        const char* what;
        std::optional<std::vector<BYTE>> port;  // nothing: no key
        std::string shown;                      // empty: off
    } cases[] = {
        {"no key", std::nullopt, ""},
        {"no Port value", std::vector<BYTE>{}, ""},
        {"an empty Port", emu::registry::stringData(u""), ""},
        {"COM5", emu::registry::stringData(u"COM5"), "COM5"},
        {"9 characters", emu::registry::stringData(u"COM123456"), "COM123456"},
        {"10 characters", emu::registry::stringData(u"COM1234567"), ""},
        {"without its terminator", std::vector<BYTE>{'C', 0, 'O', 0, 'M', 0, '4', 0}, "COM4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is deleted for each row, so a row without a Port value cannot find the one
        // stored by the row before.
        registry().deleteKey(HKEY_LOCAL_MACHINE, incomingKey);
        if (c.port) registry().createKey(HKEY_LOCAL_MACHINE, incomingKey);
        if (c.port && !c.port->empty())
            registry().setValue(HKEY_LOCAL_MACHINE, incomingKey, u"Port", REG_SZ, *c.port);
        reactivate();
        // The table's empty text stands for off, where the page shows the off text from the
        // resources and not an empty label.
        const bool on = !c.shown.empty();
        EXPECT_EQ(checked(IDC_INCOMING_PORT), on);
        EXPECT_EQ(enabled(IDC_INCOMING_PORT_NAME), on);
        EXPECT_EQ(enabled(IDC_INCOMING_PORT_CAPTION), on);
        EXPECT_EQ(shown(IDC_INCOMING_PORT_NAME), on ? c.shown : string(IDS_INCOMING_PORT_OFF, CAPTION_CAPACITY));
    }
}

}  // namespace
}  // namespace pelmora::testing
