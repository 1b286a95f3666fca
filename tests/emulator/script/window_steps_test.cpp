// The window steps of a script session, run against a dialog with a menu bar on an emulated
// thread: the user's steps reach the dialog, the expectations see what the screen shows, and
// a step that cannot be taken fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/temp_folder.h"
#include "emulator/resources/resource_modules.h"
#include "emulator/script/script_error.h"
#include "emulator/script/session.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "support/dialog_builder.h"

namespace fs = std::filesystem;
using namespace pelmora::testing;
using pelmora::emu::script::ScriptError;
using pelmora::emu::script::Session;

namespace {
// Drives a real dialog through script lines given to a Session. The fixture boots the handheld,
// attaches a menu resource and starts runDialog on an emulated thread; stepsDialog then writes the
// outcome of most user actions into the status control. Scripts read that control back with expect
// steps, with a wait after an action so that the dialog's thread has handled it. A script that
// holds returns 0, a failed step returns 1, and a malformed script throws before its first step.
constexpr int kStatus = 1017, kPassword = 1013, kCheck = 1003, kAsk = 1015, kPort = 1008, kList = 1011;
// A made-up handle that serves only as a key: the fixture attaches the menu under it and
// stepsDialog passes it in hInstRes, so both have to use the same value.
const HINSTANCE kMenuModule = reinterpret_cast<HINSTANCE>(uintptr_t{0x510000});

void setStatus(HWND dialog, const char16_t* text) { SetDlgItemTextW(dialog, kStatus, text); }

// Inserting an item sets only its first column, so each row goes in with its name and gets cells 1
// and 2 by LVM_SETITEMTEXTW afterwards.
void fillList(HWND list) {
    WCHAR name[] = u"Name", address[] = u"Address", port[] = u"Port";
    WCHAR* headings[] = {name, address, port};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_SUBITEM;
        column.pszText = headings[i];
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    const char16_t* rows[2][3] = {{u"Printer", u"00:80:98:25:a1:b2", u"COM4"},
                                  {u"Sensor", u"00:12:ab:34:cd:56", u"COM5"}};
    for (int row = 0; row < 2; ++row) {
        // The item is made anew for each row, which puts iSubItem back to 0 before the next
        // insert.
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<LPWSTR>(rows[row][0]);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int cell = 1; cell < 3; ++cell) {
            item.iSubItem = cell;
            item.pszText = const_cast<LPWSTR>(rows[row][cell]);
            SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        }
    }
}

// Gives each user action an effect a script can observe: a text in the status control, a disabled
// check box or the end of the dialog.
BOOL CALLBACK stepsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        for (const char16_t* port : {u"COM6", u"COM5"})
            SendDlgItemMessageW(dialog, kPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port));
        fillList(GetDlgItem(dialog, kList));
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = dialog;
        bar.dwFlags = SHCMBF_HMENU;
        bar.nToolBarId = 3037;
        bar.hInstRes = kMenuModule;
        SHCreateMenuBar(&bar);
        // Runs after SHCreateMenuBar, which fills in hwndMB. Key 1 is Search; disabling it gives
        // the scripts a soft key that must be refused.
        SHEnableSoftkey(bar.hwndMB, 1, TRUE, FALSE);
        // Set last, so a script that reads "ready" knows the combo box, list and menu bar code has
        // run.
        setStatus(dialog, u"ready");
        return TRUE;
    }
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_CLICK) {
        // The clicked row is taken from the list's selection mark, so the list must have moved the
        // mark before it sends NM_CLICK.
        const LRESULT mark = SendDlgItemMessageW(dialog, kList, LVM_GETSELECTIONMARK, 0, 0);
        setStatus(dialog, mark == 1 ? u"row 1" : u"other row");
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case kAsk:
            // MessageBoxW returns only once the box is answered, so the status keeps its old text
            // until then and a script has to wait after its answer step.
            setStatus(dialog, MessageBoxW(dialog, u"Really?", u"Ports", MB_YESNO) == IDYES ? u"yes" : u"no");
            break;
        case kPort:
            // A combo box reports other events under the same control id, and those must not
            // overwrite the status.
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                WCHAR chosen[8] = {};
                GetDlgItemTextW(dialog, kPort, chosen, 8);
                setStatus(dialog, chosen);
            }
            break;
        case 3038:
            setStatus(dialog, u"bind");
            EnableWindow(GetDlgItem(dialog, kCheck), FALSE);
            break;
        case IDOK: EndDialog(dialog, 1); break;
    }
    return TRUE;
}

// Passes the dialog's result on as the thread's exit code, so EndDialog(dialog, 1) can be seen as
// 1 from outside. The builder lives on this stack for as long as the modal call needs its
// template.
DWORD WINAPI runDialog(LPVOID) {
    DialogBuilder builder(0x80C00AC0 | WS_VISIBLE, 0, 0, 160, 140, u"Steps");
    builder.item(0x82, kStatus, 0x50020000, 4, 2, 150, 10)
        .item(0x81, kPassword, 0x508100A0, 4, 14, 100, 12)
        .item(0x80, kCheck, 0x50010003, 4, 28, 80, 10)
        .item(0x80, kAsk, 0x50010000, 90, 28, 50, 14)
        .item(0x85, kPort, 0x50210103, 4, 44, 80, 60)
        .item(u"SysListView32", kList, 0x50810001, 4, 60, 150, 60)
        .item(0x80, IDOK, 0x50010001, 4, 124, 40, 14, u"OK");
    return static_cast<DWORD>(DialogBoxIndirectParamW(nullptr, builder.get(), nullptr, stepsDialog, 0));
}

class WindowSteps : public ::testing::Test {
protected:
    WindowSteps() {
        session_ = std::make_unique<Session>(folder_ / "handheld", folder_);
        // An EXPECT rather than an ASSERT, because a fatal assertion returns from its function and
        // a constructor does not allow that.
        EXPECT_EQ(run("boot\n"), 0);
        using namespace pelmora::emu::resources;
        auto menu = buildMenuResource(
            {{u"Menu", 0, 0, {{u"Bind", 3038, 0, {}}, {u"Delete", 3002, MF_GRAYED, {}}}}, {u"Search", 3001, 0, {}}});
        auto resources = std::make_shared<ResourceSet>(menu);
        // 3037 has to match the nToolBarId that stepsDialog asks for.
        resources->add({ResourceName(WORD{4}), ResourceName(WORD{3037}), 0x0409, resources->storage()});
        resources->seal();
        session_->handheld().get<ResourceModules>().attach(kMenuModule, resources);
        // The thread starts last: the dialog looks for its menu while it initializes, so the
        // resource must be attached by then.
        dialogThread_ = CreateThread(nullptr, 0, runDialog, nullptr, 0, nullptr);
    }
    // Ends the session while the other members still exist. Left to the default order, transcript_
    // would be destroyed before session_.
    ~WindowSteps() override {
        session_.reset();
    }

    // Clears the transcript first, so it holds the last script only. The session itself carries
    // on, and later scripts find the dialog as earlier ones left it.
    int run(const std::string& script) {
        transcript_.str("");
        return session_->run(script, transcript_);
    }
    std::string transcript() const { return transcript_.str(); }

    // Declared before folder_, which is initialized from its path; members are initialized in the
    // order of declaration.
    pelmora::testing::TempFolder temp_{"pelmora-steps"};
    const fs::path folder_ = temp_.path();
    std::unique_ptr<Session> session_;
    std::ostringstream transcript_;
    HANDLE dialogThread_ = nullptr;
};
}  // namespace

TEST_F(WindowSteps, UserStepsReachTheDialogAndExpectationsSeeTheScreen) {
    const std::string script = R"(wait
expect text 1017 ready
expect nomessagebox
type 1013 4711
wait
expect text 1013 ****
expect unchecked 1003
tap 1003
wait
expect checked 1003
expect enabled 1015
expect rows 2
expect row 1 Sensor 00:12:ab:34:cd:56 COM5
select 1
wait
expect text 1017 "row 1"
choose 1008 COM6
wait
expect text 1017 COM6
expect softkey 0 enabled
expect softkey 1 disabled
expect menu 3038 enabled
expect menu 3002 grayed
command 3038
wait
expect text 1017 bind
expect disabled 1003
tap 1015
wait
expect messagebox Really? Ports
answer yes
wait
expect nomessagebox
expect text 1017 yes
expect cursor arrow
show
)";
    EXPECT_EQ(run(script), 0) << transcript();
    EXPECT_NE(transcript().find("every step held"), std::string::npos);
    // What was typed stays out of the transcript, and the screen shows it masked.
    EXPECT_NE(transcript().find("line 4: type 1013 ***"), std::string::npos);
    const bool typedShown = transcript().find("4711") != std::string::npos;
    EXPECT_FALSE(typedShown) << "typed text reached the transcript";
    EXPECT_NE(transcript().find(R"("text":"Steps")"), std::string::npos) << "show prints the snapshot";

    EXPECT_EQ(run("tap 1\nwait\n"), 0) << transcript();  // IDOK ends the dialog with 1
    // The thread ends by itself once DialogBoxIndirectParamW returns. The exit code is read only
    // after this wait, as a running thread has none yet.
    ASSERT_EQ(WaitForSingleObject(dialogThread_, 5000), WAIT_OBJECT_0);
    DWORD result = 0;
    ASSERT_TRUE(GetExitCodeThread(dialogThread_, &result));
    EXPECT_EQ(result, 1u);
}

// Runs each case as a script of its own, so one failure does not hide the next. A failed step
// leaves the session usable, which the last check relies on.
TEST_F(WindowSteps, StepsThatCannotBeTakenOrDoNotHoldFail) {
    ASSERT_EQ(run("wait\nexpect text 1017 ready\n"), 0) << transcript();
    struct Case {
        const char* step;
        const char* found;
    } cases[] = {
        {"command 3002", "FAILED: expected command 3002 offered and not grayed"},
        {"softkey 1", "FAILED: expected an enabled soft key 1"},
        {"tap 4242", "FAILED: expected an enabled button 4242"},
        {"answer ok", "FAILED: expected a message box with the button ok"},
        {"choose 1008 COM9", "FAILED: expected an enabled combo box 1008"},
        {"expect text 1017 busy", "found \"ready\""},
        {"expect checked 1013", "found a edit"},
        {"expect rows 3", "found 2"},
        {"expect row 0 Printer 00:80:98:25:a1:b2 COM5", "found \"Printer\" \"00:80:98:25:a1:b2\" \"COM4\""},
        {"expect row 2 a b c", "found 2 rows"},
        {"expect softkey 1 enabled", "found disabled"},
        {"expect menu 3002 enabled", "found grayed"},
        {"expect menu 9999 enabled", "found none on the menu bar"},
        {"expect messagebox Really?", "found none"},
        {"expect cursor wait", "found the arrow cursor"},
    };
    for (auto& c : cases) {
        // The result tells that the step failed; the transcript must also give the reason. For row
        // 0 only the last cell differs, COM4 against COM5.
        EXPECT_EQ(run(std::string(c.step) + "\n"), 1) << c.step << "\n" << transcript();
        EXPECT_NE(transcript().find(c.found), std::string::npos) << c.step << "\n" << transcript();
    }
    // The dialog saw none of it.
    EXPECT_EQ(run("expect text 1017 ready\n"), 0) << transcript();
}

TEST_F(WindowSteps, BadArgumentsAreRefusedBeforeAnythingRuns) {
    for (const char* script : {"tap abc", "tap 70000", "select -1", "answer maybe", "rotate 100x100",
                               "rotate wide", "expect softkey 0 on", "expect menu 3001 off",
                               "expect cursor hand", "type 1013", "expect row 1 a b", "pen 10",
                               "pen down 10 x", "keys {home}", "keys {enter"}) {
        // The first line would fail and leave a transcript if it ran. An exception with an empty
        // transcript therefore shows that the bad second line was found before any step was taken.
        EXPECT_THROW(run(std::string("expect text 1017 never\n") + script + "\n"), ScriptError) << script;
        EXPECT_EQ(transcript(), "") << "nothing ran for: " << script;
    }
}

TEST_F(WindowSteps, PenAndKeysActAtScreenPixelsAndWhatIsTypedStaysSecret) {
    ASSERT_EQ(run("wait\n"), 0) << transcript();
    RECT box{};
    GetWindowRect(GetDlgItem(FindWindowW(u"Dialog", u"Steps"), kCheck), &box);
    // GetWindowRect gives screen pixels, the same coordinates the pen step takes, so this is the
    // middle of the check box.
    const std::string at = std::to_string((box.left + box.right) / 2) + " " + std::to_string((box.top + box.bottom) / 2);
    // The first pen step checks the box. The second press is released at 0 0, away from the box,
    // so it does not count as a click and the box stays checked. In the password field 5 is typed
    // and erased, then 8642 makes four stars; {{ types a brace, {back} removes it and the last {{
    // leaves a fifth star.
    const std::string script = "pen " + at + "\nwait\nexpect checked 1003\n" +
                               "pen down " + at + "\npen up 0 0\nwait\nexpect checked 1003\n" +
                               "tap 1013\nkeys 5{back}8642\nwait\nexpect text 1013 ****\n" +
                               // A doubled brace types one.
                               "keys {{{back}{{\nwait\nexpect text 1013 *****\n";
    ASSERT_EQ(run(script), 0) << transcript();
    EXPECT_EQ(transcript().find("8642"), std::string::npos) << transcript();
    EXPECT_NE(transcript().find("keys ***"), std::string::npos) << transcript();
    EXPECT_EQ(run("pen 5000 5000\n"), 1) << "no window there";
}

TEST_F(WindowSteps, RotateSwapsOrSetsTheScreen) {
    // Without a size the step swaps width and height, and the result of 320x240 shows the screen
    // was 240x320 before.
    ASSERT_EQ(run("wait\nrotate\n"), 0) << transcript();
    EXPECT_NE(transcript().find("ok: 320x240"), std::string::npos) << transcript();
    ASSERT_EQ(run("rotate 480x800\nwait\n"), 0) << transcript();
    EXPECT_NE(transcript().find("ok: 480x800"), std::string::npos) << transcript();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
}
