// Pairing before a service search: the remembered PINs first ("LastPin", then "PinEntries"),
// then the PIN dialog; what the stack was handed, what the user saw, and where the PIN went.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet/resource_ids.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "discovery_fixture.h"
#include "emulator/kernel/fault_plan.h"
#include "emulator/kernel/modules.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

namespace pelmora::testing {
namespace {

// The address 00:80:98:25:a1:b2 as one number, first byte highest. The same device appears in the
// world and in the device table in its text form, and the three have to agree.
constexpr BT_ADDR scanner = 0x00809825a1b2ull;
constexpr BT_ADDR gps = 0x0012ab34cd56ull;

// The pairing a worker ran, and what it gave back.
int pairedIndex = 0;
// Neither of the results the tests expect, 0 for stop and 1 for go on, so a worker that has not
// finished cannot pass for one that has.
int pairResult = -1;

// Runs on its own thread because the pairing can block, on the PIN dialog or on a running search,
// while the test has to go on and answer it. Index and result travel through the two globals: the
// index is set before the worker starts, the result is read after it has ended.
DWORD WINAPI pairOnWorker(LPVOID) {
    const AppletInternals& applet = loadedApplet();
    applet.reportTo(*applet.devicesPage);
    const DeviceEntry& paired = applet.deviceTable->entries[pairedIndex];
    pairResult = applet.pairDevice(paired.address, paired.name);
    return 0;
}

// The fixture offers two ways to run a pairing: pair() for runs that need no answer, and
// startPairing() followed by finishWorker() where the test must type, cancel or release the search
// in between. The outcome is then read from the stack, the status texts, the message boxes, the
// cursor and the stored PIN.
class PairingTest : public DiscoveryFixture {
protected:
    void SetUp() override {
        DiscoveryFixture::SetUp();
        useWorld({{"devices",
                   {{{"address", "00:80:98:25:a1:b2"}, {"name", "Barcode Scanner"}, {"pin", "4321"}},
                    {{"address", "00:12:ab:34:cd:56"}, {"name", "GPS Receiver"}, {"pin", "0000"}}}}});
        // The scanner has to be added first: the default index 0 of startPairing() and pair()
        // means this entry. The GPS receiver is there as the other device whose PIN must survive.
        pairedIndex = addDevice(scanner, u"00:80:98:25:a1:b2", u"Barcode Scanner");
        addDevice(gps, u"00:12:ab:34:cd:56", u"GPS Receiver");
    }

    int addDevice(BT_ADDR address, const char16_t* text, const char16_t* name) {
        DeviceEntry entry;
        // Clears the whole entry, so the fields not set here are zero and not whatever was on the
        // stack.
        std::memset(&entry, 0, sizeof(entry));
        entry.address = address;
        wcscpy(entry.addressText, text);
        wcscpy(entry.name, name);
        return appendDeviceEntry(&entry, 1);
    }

    emu::bluetooth::BluetoothStack& stack() { return emu::bluetooth::BluetoothStack::current(); }

    HANDLE startPairing(int index = 0) {
        pairedIndex = index;
        // Reset for each run, so that a result left by an earlier pairing is not taken for this
        // one's.
        pairResult = -1;
        return startWorker(pairOnWorker, nullptr);
    }
    int pair(int index = 0) {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
        // if the worker does not end in time, the result is still -1 and the caller's check fails
        // too.
        EXPECT_TRUE(finishWorker(startPairing(index)));
        return pairResult;
    }

    // The pairing PIN is `pin` and belongs to `address`; compared, never printed.
    bool pairingPinIs(BT_ADDR address, const char* pin) {
        // The length is compared first, so memcmp looks only at bytes that belong to the PIN, and
        // a longer PIN that merely starts with the same characters does not match.
        const int length = (int)std::strlen(pin);
        return pairingPinLengthFor(address) == length && pairingPinAddress == address &&
               std::memcmp(pairingPin, pin, length) == 0;
    }
    // False in three cases: no value is stored, it does not unprotect, or it holds another PIN.
    // The value is stored protected, so it has to be unprotected before it can be compared.
    bool lastPinIs(const std::u16string& pin) {
        auto stored = registry().value(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY, STORE_VALUE_LAST_PIN);
        WCHAR plain[LAST_PIN_PLAINTEXT_CHARS];
        return stored &&
               unprotectLastPin(stored->data.data(), (DWORD)stored->data.size(), plain) &&
               std::u16string(plain) == pin;
    }
    // Writes the bytes past the protection that rememberLastPin() applies, to get a value that is
    // present but cannot be unprotected. It creates the key if needed, since the caller has just
    // deleted it.
    void storeRawLastPin(const std::vector<BYTE>& bytes) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY, 0, nullptr, 0, 0, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, STORE_VALUE_LAST_PIN, 0, REG_BINARY, bytes.data(), DWORD(bytes.size()));
        RegCloseKey(key);
    }
    std::u16string trying() { return text(IDS_TRYING_STORED_PIN, 256); }
    std::u16string pairingStatus(const std::u16string& name) {
        return text(IDS_PAIRING_STATUS, 256) + u" " + name + u"...";
    }
};

TEST_F(PairingTest, RememberedPinsComeFirstAndTheFirstThatAuthenticatesIsKept) {
    // The attempts count PINs handed to the stack. In the second row 9999 and 1111 fail and 4321
    // succeeds, which makes 3, and 2222 is not tried. In the last row the unreadable LastPin is
    // not handed over at all, so the count is 1.
    const struct {
        const char* name;
        std::u16string lastPin;
        std::vector<std::u16string> entries;
        unsigned attempts;
    } cases[] = {
        {"LastPin is the device's", u"4321", {u"1111", u"2222"}, 1},
        {"the second of the entries is", u"9999", {u"1111", u"4321", u"2222"}, 3},
        {"no LastPin, the first entry is", u"", {u"4321"}, 1},
        {"a LastPin that does not unprotect counts as none", u"garbage", {u"4321"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY);
        // "garbage" is a mark in the table, not a PIN: it selects the raw bytes.
        if (c.lastPin == u"garbage")
            storeRawLastPin({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
        else if (!c.lastPin.empty())
            rememberLastPin(c.lastPin);
        storePinEntries(c.entries);
        // The stack counts over the whole test, so each row measures the difference.
        const unsigned before = stack().pins().handovers();

        HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
        SetCursor(arrow);
        EXPECT_EQ(pair(), 1);
        EXPECT_EQ(GetCursor(), arrow) << "the wait cursor of the attempts is taken away";
        EXPECT_EQ(pinDialogsShown(), 0);
        EXPECT_EQ(stack().pins().handovers() - before, c.attempts);
        EXPECT_TRUE(stack().pins().holds(scanner, "4321"));
        // A link key of the row before cannot satisfy this, because a pairing starts by revoking
        // the device's key.
        EXPECT_TRUE(stack().hasLinkKey(scanner));
        EXPECT_TRUE(pairingPinIs(scanner, "4321"));
        EXPECT_EQ(readFlag(&searchBusy), 1) << "the caller clears it";
        // Left at 1, the flag would look like a running search, and the next row's pairing would
        // wait for it.
        writeFlag(&searchBusy, 0);
    }
    EXPECT_TRUE(boxes().empty());
    // The address is logged in two hexadecimal parts: the upper 16 bits, 0x0080, without leading
    // zeros as 80, then the lower 32 bits as 9825A1B2.
    EXPECT_TRUE(debugSaid("Discover pin on 80:9825A1B2"));
    EXPECT_TRUE(pinNowhereShown("4321"));
}

TEST_F(PairingTest, EachAttemptShowsTheTryingTextThenTheDialogFollowsAClearedLine) {
    // None of the three remembered PINs is the scanner's, so each is tried and fails before the
    // dialog opens.
    rememberLastPin(u"1111");
    storePinEntries({u"2222", u"3333"});
    HANDLE worker = startPairing();
    ASSERT_TRUE(waitForPinDialog());
    HWND dialog = pinDialog();
    ASSERT_NE(dialog, nullptr);
    // Id 0 stands for the dialog itself and reads its title; other ids read a control.
    auto shown = [&](int id) {
        WCHAR buffer[300] = {};
        if (id == 0)
            GetWindowTextW(dialog, buffer, 300);
        else
            GetDlgItemTextW(dialog, id, buffer, 300);
        return std::u16string(buffer);
    };
    EXPECT_EQ(shown(0), text(IDS_PIN_DIALOG_TITLE, 256));
    EXPECT_EQ(shown(IDC_PIN_PROMPT), text(IDS_PIN_DIALOG_PROMPT, 256));
    EXPECT_EQ(shown(IDC_PIN_OK), text(IDS_OK_BUTTON, 256));
    EXPECT_EQ(shown(IDC_PIN_CANCEL), text(IDS_CANCEL_BUTTON, 256));
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, IDC_PIN_EDIT), GWL_STYLE) & ES_PASSWORD);
    ASSERT_TRUE(typePin(u"4321"));
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(pairResult, 1);

    // In order: the pairing line with the device's name, one trying text each for 1111, 2222 and
    // 3333, then the empty text that clears the line before the dialog.
    const std::vector<std::u16string> expected = {pairingStatus(u"Barcode Scanner"), trying(),
                                                  trying(), trying(), u""};
    EXPECT_EQ(statusTexts(), expected);
    EXPECT_TRUE(pairingPinIs(scanner, "4321"));
    EXPECT_TRUE(lastPinIs(u"4321")) << "the typed PIN is remembered";
    EXPECT_TRUE(stack().hasLinkKey(scanner));
    EXPECT_TRUE(pinNowhereShown("4321"));
    EXPECT_TRUE(pinNowhereShown("2222"));
}

TEST_F(PairingTest, WithoutPinEntriesOrTheAppletsKeyNoCandidateIsTried) {
    // The two debug lines tell the cases apart: 1 when the applet's key is missing, 2 when the key
    // is there but has no PinEntries. In the first row LastPin holds the right PIN and is still
    // not tried, so the pairing needs the dialog.
    const struct {
        const char* name;
        bool key;
        const char* line;
    } cases[] = {
        {"no PinEntries: not even LastPin", true, "Going false 2"},
        {"no key of the applet", false, "Going false 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY);
        // Remembering a PIN also leaves the applet's key in place, which is what separates the
        // first row from the second.
        if (c.key) rememberLastPin(u"4321");
        const unsigned before = stack().pins().handovers();
        HANDLE worker = startPairing();
        ASSERT_TRUE(typePin(u"4321"));
        ASSERT_TRUE(finishWorker(worker));
        EXPECT_EQ(pairResult, 1);
        EXPECT_EQ(stack().pins().handovers() - before, 1u) << "the typed PIN alone";
        EXPECT_TRUE(debugSaid(c.line));
        EXPECT_EQ(lastPinIs(u"4321"), c.key) << "remembered only where the key exists";
        writeFlag(&searchBusy, 0);
    }
}

TEST_F(PairingTest, ATypedPinThatFailsStopsTheWorkflowAndKeepsTheEarlierDevicesPin) {
    // The GPS receiver's PIN is the one currently held, so the test can see whether a failed
    // attempt for the scanner overwrites it.
    setPairingPin(gps, "0000", 4);
    storePinEntries({});
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(arrow);
    HANDLE worker = startPairing();
    ASSERT_TRUE(typePin(u"1234"));
    ASSERT_TRUE(finishWorker(worker));
    // 0 stops the workflow. Compare the cancelled dialog, which gives 1 and lets it go on without
    // a PIN.
    EXPECT_EQ(pairResult, 0);
    EXPECT_EQ(GetCursor(), arrow) << "restored before the message";
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_CONNECT_FAILED, IDS_CONNECT_FAILED_CAPTION)}));
    EXPECT_FALSE(stack().hasLinkKey(scanner));
    EXPECT_EQ(pairingPinLengthFor(scanner), 0);
    EXPECT_TRUE(pairingPinIs(gps, "0000")) << "the failed PIN never replaces the known one";
    EXPECT_EQ(typedPinLength, 0);
    EXPECT_TRUE(pinNowhereShown("1234"));
}

TEST_F(PairingTest, ABthSetPinThatFailsIsSaidAndTheAttemptGoesOn) {
    storePinEntries({u"4321"});
    auto& plan = emu::kernel::FaultPlan::instance();
    plan.add(emu::kernel::Fault::of("BthSetPIN", ERROR_GEN_FAILURE, 1u));
    // Starts before the worker, so that the revoking at the very beginning is recorded too.
    plan.startRecording();
    HANDLE worker = startPairing();
    // The stack never got the right candidate, so it cannot authenticate; the dialog follows.
    ASSERT_TRUE(typePin(u"4321"));
    ASSERT_TRUE(finishWorker(worker));
    std::vector<std::string> pairingCalls;
    // The plan records other system calls as well; the prefix keeps the Bluetooth ones, whose
    // order is compared.
    for (const auto& call : plan.stopRecording())
        if (call.function.starts_with("Bth")) pairingCalls.push_back(call.function);
    EXPECT_EQ(plan.failuresCaused(), 1u);
    EXPECT_TRUE(debugSaid("BthSetPIN Failed!"));
    // The link key is revoked once, ahead of all attempts. Each attempt is then the same four
    // calls, from handing over the PIN to closing the connection, whether or not it authenticates.
    EXPECT_EQ(pairingCalls, (std::vector<std::string>{
                                "BthRevokeLinkKey", "BthSetPIN", "BthCreateACLConnection", "BthAuthenticate", "BthCloseConnection",
                                "BthSetPIN", "BthCreateACLConnection", "BthAuthenticate", "BthCloseConnection"}))
        << "the failed hand-over still connects and tries the candidate, then the typed PIN's";
    EXPECT_EQ(pinDialogsShown(), 1);
    EXPECT_EQ(pairResult, 1);
    EXPECT_TRUE(stack().hasLinkKey(scanner));
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(pinNowhereShown("4321"));
}

TEST_F(PairingTest, CancelGoesOnWithoutAPinForThisDevice) {
    setPairingPin(gps, "0000", 4);
    HANDLE worker = startPairing();
    ASSERT_TRUE(cancelPinDialog());
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(pairResult, 1);
    EXPECT_TRUE(boxes().empty());
    // The length is asked for a given device: with the GPS receiver's PIN held, the scanner still
    // has 0.
    EXPECT_EQ(pairingPinLengthFor(scanner), 0) << "another device's PIN is none of this one's";
    EXPECT_TRUE(pairingPinIs(gps, "0000"));
    EXPECT_FALSE(stack().pins().holds(scanner, "0000"));
}

TEST_F(PairingTest, AnEmptyPinIsRefusedAndTheDialogStays) {
    HANDLE worker = startPairing();
    ASSERT_TRUE(typePin(u""));
    // Lets the refusal finish before the second PIN is typed into the same dialog.
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_BAD_PIN, IDS_BAD_PIN_CAPTION)}));
    ASSERT_TRUE(typePin(u"4321"));
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(pairResult, 1);
    EXPECT_EQ(pinDialogsShown(), 1) << "the same dialog, still open";
}

TEST_F(PairingTest, SixteenCharactersAreReadAndASeventeenthIsNot) {
    useWorld({{"devices", {{{"address", "00:80:98:25:a1:b2"}, {"pin", "0123456789abcdef"}}}}});
    storePinEntries({});
    HANDLE worker = startPairing();
    // The scanner's PIN is the first 16 of these 17 characters, so the pairing can succeed only if
    // the final X is dropped.
    ASSERT_TRUE(typePin(u"0123456789abcdefX"));
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(pairResult, 1);
    EXPECT_TRUE(pairingPinIs(scanner, "0123456789abcdef"));
    EXPECT_TRUE(stack().pins().holds(scanner, "0123456789abcdef"));
    EXPECT_TRUE(lastPinIs(u"0123456789abcdef"));
}

// Sixteen characters are the longest PIN, and a stored one of that length is tried like any.
TEST_F(PairingTest, AStoredCandidateOfSixteenCharactersIsTried) {
    useWorld({{"devices", {{{"address", "00:80:98:25:a1:b2"}, {"pin", "0123456789abcdef"}}}}});
    storePinEntries({u"0123456789abcdef"});
    EXPECT_EQ(pair(), 1);
    EXPECT_EQ(pinDialogsShown(), 0);
    EXPECT_EQ(stack().pins().handovers(), 1u);
    EXPECT_TRUE(pairingPinIs(scanner, "0123456789abcdef"));
}

TEST_F(PairingTest, LongCandidatesArePassedOverAndTwentyAtMostAreTried) {
    // The list has 22 entries: one too long, twenty wrong ones from "wa" to "wt", and the right
    // PIN last. The count of 20 shows that the long entry does not use up one of the twenty tries.
    std::vector<std::u16string> entries = {u"0123456789abcdefg"};  // 17: passed over
    for (int i = 0; i < 20; i++) entries.push_back(u"w" + std::u16string(1, char16_t(u'a' + i)));
    entries.push_back(u"4321");  // the 21st usable one is never tried
    storePinEntries(entries);
    HANDLE worker = startPairing();
    ASSERT_TRUE(cancelPinDialog());
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(stack().pins().handovers(), 20u);
    EXPECT_FALSE(stack().pins().holds(scanner, "4321"));
    writeFlag(&searchBusy, 0);

    // With the long one and fewer usable ones, the list goes on past it.
    storePinEntries({u"0123456789abcdefg", u"4321"});
    EXPECT_EQ(pair(), 1);
    // Still the dialog cancelled above; the second pairing opened none.
    EXPECT_EQ(pinDialogsShown(), 1);
    EXPECT_TRUE(pairingPinIs(scanner, "4321"));
}

TEST_F(PairingTest, PairingWaitsUntilTheRunningSearchEnds) {
    rememberLastPin(u"4321");
    // An empty list is not a missing one: with it in place LastPin is tried, so the pairing
    // succeeds without a dialog once it may start.
    storePinEntries({});
    writeFlag(&searchBusy, 1);
    HANDLE worker = startPairing();
    // WAIT_TIMEOUT means that the worker is still running after 400 ms, held up by the flag.
    EXPECT_EQ(WaitForSingleObject(worker, 400), WAIT_TIMEOUT);
    EXPECT_FALSE(debugSaid("Discover pin on 80:9825A1B2")) << "nothing done while it waits";
    writeFlag(&searchBusy, 0);
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(pairResult, 1);
    // The test set the flag to 0, so the 1 found here was written by the pairing, which takes the
    // flag for itself once it is free.
    EXPECT_EQ(readFlag(&searchBusy), 1);
}

TEST_F(PairingTest, WithoutBluetoothFunctionsThePairingStillWaitsForTheRunningSearch) {
    // A bind command during an inquiry: the workflow clears the flag after this pairing, so
    // the pairing must hold it first, or the clear would take it from the inquiry.
    device.handheld().get<emu::kernel::Modules>().setModuleMissing(u"btdrt.dll");
    writeFlag(&searchBusy, 1);
    HANDLE worker = startPairing();
    EXPECT_EQ(WaitForSingleObject(worker, 400), WAIT_TIMEOUT);
    // No message yet, although the library is already missing: the wait comes before the check for
    // the functions.
    EXPECT_TRUE(boxes().empty());
    writeFlag(&searchBusy, 0);
    ASSERT_TRUE(finishWorker(worker));
    EXPECT_EQ(pairResult, 0);
    EXPECT_EQ(boxes(), (std::vector<Box>{box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION)}));
    EXPECT_EQ(readFlag(&searchBusy), 1);
}

TEST_F(PairingTest, ALongDeviceNameIsCutInTheStatusLine) {
    rememberLastPin(u"4321");
    storePinEntries({});
    // 300 characters and the pairing text around them are more than the status line takes, so the
    // end of the name and the dots are lost and the first 255 characters remain.
    for (int i = 0; i < 300; i++) deviceTable.entries[0].name[i] = u'n';
    deviceTable.entries[0].name[300] = 0;
    EXPECT_EQ(pair(), 1);
    ASSERT_FALSE(statusTexts().empty());
    const std::u16string whole = pairingStatus(std::u16string(300, u'n'));
    EXPECT_EQ(statusTexts().front(), whole.substr(0, 255));
}

TEST_F(PairingTest, MissingBluetoothFunctionsStopTheWorkflow) {
    auto& modules = device.handheld().get<emu::kernel::Modules>();
    // One missing function stops the pairing just as the whole library does, even the one that
    // only revokes the old link key.
    const struct {
        const char* name;
        const char* missingExport;  // null: the whole library
    } cases[] = {{"no btdrt.dll", nullptr},
                 {"no BthAuthenticate", "BthAuthenticate"},
                 {"no BthRevokeLinkKey", "BthRevokeLinkKey"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.missingExport)
            modules.setExportMissing(u"btdrt.dll", c.missingExport);
        else
            modules.setModuleMissing(u"btdrt.dll");
        const size_t shown = boxes().size();
        EXPECT_EQ(pair(), 0);
        EXPECT_EQ(boxes().size(), shown + 1);
        EXPECT_EQ(boxes().back(), box(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION));
        EXPECT_TRUE(debugSaid("Drumveil: ERROR: Bluetooth functions not found"));
        EXPECT_EQ(pinDialogsShown(), 0);
        EXPECT_EQ(readFlag(&searchBusy), 1) << "taken all the same; the caller clears it";
        writeFlag(&searchBusy, 0);
        // Undone in each row, so that the next one lacks only what it names.
        if (c.missingExport)
            modules.restoreExport(u"btdrt.dll", c.missingExport);
        else
            modules.restoreModule(u"btdrt.dll");
    }
    // Covers all three rows: the check comes before the stack is handed any PIN.
    EXPECT_EQ(stack().pins().handovers(), 0u);
}

}  // namespace
}  // namespace pelmora::testing
