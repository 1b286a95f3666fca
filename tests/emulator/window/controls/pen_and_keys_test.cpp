// The stylus and the keys as the device gets them: what a tap hits, what a held pen does, the
// dialog's keys, the combo box's popup list, list rows under the pen, message boxes answered by
// position and by key, and the layout that follows a rotation.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "emulator/window/hit_test.h"
#include "emulator/window/pen_and_keys.h"
#include "emulator/window/snapshot.h"
#include "emulator/window/user_input.h"
#include "emulator/window/window_system.h"
#include "platform/controls.h"
#include "platform/shell.h"
#include "support/dialog_builder.h"
#include "support/temp_handheld.h"
#include "support/ui_thread.h"

using namespace pelmora::testing;
namespace input = pelmora::emu::window::input;
using pelmora::emu::window::WindowSystem;

namespace {
// Drives dialogs, lists, message boxes and menu bars by simulated pen and key input, then checks
// what the windows report back. Test dialogs are built in memory, and recordingProcedure stores
// their WM_COMMAND messages in this vector. The usual path is input call, pump() on the thread
// that owns the windows, then a look at focus, text, snapshot or the recorded commands. The vector
// outlives a test and has no lock, so a test that reads it clears it first and runs its dialog on
// its own thread. Modal dialogs and message boxes block their caller, so they run in a UiThread
// instead.
std::vector<std::pair<int, int>> commands;  // id, notification code

// TRUE for WM_INITDIALOG leaves the first focus to the dialog manager, which the tab test relies
// on. FALSE for the rest, WM_COMMAND included, means default handling still follows after the
// recording.
BOOL CALLBACK recordingProcedure(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    return message == WM_INITDIALOG;
}

// The messages queued for this thread's windows, handled.
void pump() {
    // PeekMessageW returns at once when the queue is empty, so the loop ends there; GetMessageW
    // would wait for a message that may not come.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// The result is in screen coordinates, which is what the pen functions are given. Right and bottom
// lie one past the window, yet the rounded-down middle stays inside: edges 10 and 21 give 15.
POINT centreOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

std::u16string textOf(HWND window) {
    // Holds 63 characters and the terminator, so a longer text comes back cut. Zeroed first, it
    // yields an empty string when nothing is written.
    WCHAR text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
}

// The PIN dialog's shape: the prompt made first, so that it lies over the edit.
HWND pinDialog(DWORD promptStyle, DWORD editStyle = 0x508100A0) {
    // The mask is applied before WS_VISIBLE is added, as & binds tighter than |. Without DS_CENTER
    // the dialog stays at the template's own position.
    DialogBuilder builder(0x80C00AC0 & ~static_cast<DWORD>(DS_CENTER) | WS_VISIBLE, 0, 0, 140, 80);
    // The prompt covers y 3 to 53 and the edit y 42 to 54, in dialog units. The edit's middle, at
    // 68 by 48, is therefore under the prompt, and a tap there depends on whether the prompt takes
    // the pen.
    builder.item(0x82, 1016, promptStyle, 6, 3, 130, 50)
        .item(0x81, 1013, editStyle, 6, 42, 124, 12)
        .item(0x80, 1014, 0x50010001, 12, 58, 42, 18)
        .item(0x80, 1015, 0x50010000, 82, 58, 42, 18);
    return CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, recordingProcedure, 0);
}
}  // namespace

TEST(PenAndKeys, AStaticWithoutNotifyLetsTheTapThroughToTheEditBelowIt) {
    // The two styles differ in SS_NOTIFY alone: with it the static takes the pen itself, without
    // it the tap goes on to the edit.
    struct Case {
        DWORD promptStyle;
        bool editReached;
    } cases[] = {{0x50020000, true}, {0x50020000 | SS_NOTIFY, false}};
    for (auto& c : cases) {
        TempHandheld device;
        HWND dialog = pinDialog(c.promptStyle, 0x50810080);
        HWND edit = GetDlgItem(dialog, 1013);
        // The dialog starts with the focus in the edit, its first tab stop. Moving it away makes
        // the later focus check show the effect of the tap.
        SetFocus(GetDlgItem(dialog, 1015));
        EXPECT_EQ(input::tap(1013), c.editReached) << c.promptStyle;
        pump();
        EXPECT_EQ(GetFocus() == edit, c.editReached);
        if (c.editReached) {
            ASSERT_TRUE(input::character(u'7'));
            pump();
            EXPECT_EQ(textOf(edit), u"7");
        }
        DestroyWindow(dialog);
    }
}

TEST(PenAndKeys, AButtonClicksOnlyWhenThePenLiftsOverIt) {
    TempHandheld device;
    HWND dialog = pinDialog(0x50020000);
    HWND ok = GetDlgItem(dialog, 1014);
    const POINT on = centreOf(ok);
    // 60 pixels above the button's middle, so the pen is lifted off the button.
    const POINT off{on.x, on.y - 60};
    commands.clear();
    // Pressed and dragged off: the button holds the pen and lets it go without a click.
    ASSERT_TRUE(input::pen(input::Pen::down, on));
    ASSERT_TRUE(input::pen(input::Pen::move, off));
    ASSERT_TRUE(input::pen(input::Pen::up, off));
    pump();
    // Only meaningful after pump(): a click still waiting in the queue would otherwise go
    // unnoticed.
    EXPECT_TRUE(commands.empty());
    ASSERT_TRUE(input::penTap(on));
    pump();
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{1014, BN_CLICKED}}));
    // Disabled: the pen passes it by and nothing clicks.
    EnableWindow(ok, FALSE);
    commands.clear();
    // Tapping by control number is refused; the penTap below tries the same spot by position,
    // where no such check comes first, and must not click either.
    EXPECT_FALSE(input::tap(1014));
    input::penTap(on);
    pump();
    EXPECT_TRUE(commands.empty());
    DestroyWindow(dialog);
}

TEST(PenAndKeys, TheOwnerOfAModalDialogTakesNoTap) {
    TempHandheld device;
    std::atomic<HWND> owner{nullptr};
    // 99 is no button's number, so a result that was never stored cannot pass for IDOK.
    std::atomic<INT_PTR> result{99};
    // Starts at y 100, below the owner's 80 units. The owner's buttons stay uncovered, so a
    // refused tap there comes from the owner being disabled and not from a window lying over it.
    DialogBuilder inner(0x80C00AC0 & ~static_cast<DWORD>(DS_CENTER), 30, 100, 60, 30);
    inner.item(0x80, 1, 0x50010001, 4, 4, 40, 14);
    UiThread ui([&] {
        // Stored before the modal loop starts, so the test thread can read the handle once the
        // inner dialog is up; the atomic carries it between the threads.
        owner = pinDialog(0x50020000);
        result = DialogBoxIndirectParamW(nullptr, inner.get(), owner, [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> BOOL {
            if (message == WM_COMMAND) EndDialog(dialog, LOWORD(wParam));
            return message == WM_INITDIALOG;
        }, 0);
        // A window can be destroyed only by the thread that created it, so this belongs in the UI
        // thread's function.
        DestroyWindow(owner);
    });
    ASSERT_TRUE(settleOn(u"Dialog"));
    ASSERT_TRUE(settle());
    const POINT ownersButton = centreOf(GetDlgItem(owner, 1015));
    EXPECT_FALSE(input::penTap(ownersButton)) << "the disabled owner swallows the tap";
    EXPECT_FALSE(input::tap(1015)) << "control 1015 is not in the dialog in front";
    ASSERT_TRUE(input::tap(IDOK));
    ASSERT_TRUE(ui.finished());
    EXPECT_EQ(result.load(), IDOK);
}

TEST(PenAndKeys, TabEnterEscapeAndTypingInADialog) {
    TempHandheld device;
    HWND dialog = pinDialog(0x50020000);
    HWND edit = GetDlgItem(dialog, 1013);
    ASSERT_EQ(GetFocus(), edit) << "the first tab stop has the focus";
    commands.clear();
    // The backspace removes the x, so the text goes q, qx, q, qz. That is four changes, and the
    // edit reports each with its own EN_CHANGE.
    for (char16_t typed : std::u16string(u"qx\bz")) ASSERT_TRUE(input::character(typed));
    pump();
    // One '*' for each character on the screen; the text itself stays in the edit.
    auto dump = pelmora::emu::window::screenSnapshot().dump();
    // Matches the dump's compact form, with no space after the colon. Two stars stand for the two
    // characters left after the backspace.
    EXPECT_NE(dump.find("\"text\":\"**\""), std::string::npos);
    EXPECT_EQ(dump.find("qz"), std::string::npos);
    EXPECT_EQ(textOf(edit), u"qz");
    // The prompt has no WS_TABSTOP and is skipped; the third Tab wraps from the last button back
    // to the edit.
    struct Step {
        UINT key;
        HWND focusAfter;
    } steps[] = {{VK_TAB, GetDlgItem(dialog, 1014)}, {VK_TAB, GetDlgItem(dialog, 1015)}, {VK_TAB, edit}};
    for (auto& step : steps) {
        ASSERT_TRUE(input::key(step.key));
        pump();
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), GetDlgCtrlID(step.focusAfter));
    }
    // Tabbed into, the edit's text is selected: typing replaces it.
    ASSERT_TRUE(input::character(u'9'));
    pump();
    EXPECT_EQ(textOf(edit), u"9");
    // Enter in the edit is the default button; on a push button it is that button; Escape is
    // IDCANCEL.
    ASSERT_TRUE(input::key(VK_RETURN));
    pump();
    // Enter clicks the button with the focus, here 1015, although 1014 carries the default style.
    SetFocus(GetDlgItem(dialog, 1015));
    ASSERT_TRUE(input::key(VK_RETURN));
    ASSERT_TRUE(input::key(VK_ESCAPE));
    pump();
    // Five EN_CHANGE: four from typing q, x, backspace and z, and one from the 9 that replaces the
    // selection. The dialog has no control numbered IDCANCEL, yet Escape still sends that command.
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{
                            {1013, EN_CHANGE}, {1013, EN_CHANGE}, {1013, EN_CHANGE}, {1013, EN_CHANGE},
                            {1013, EN_CHANGE}, {1014, BN_CLICKED}, {1015, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
    DestroyWindow(dialog);
}

TEST(PenAndKeys, TheComboBoxIsOneLineHighAndItsListAPopupThatClosesOnAChoiceOrATapElsewhere) {
    TempHandheld device;
    // The combo box's template height of 95 units reaches from y 31 to 126, across both buttons at
    // y 45. Taps on them therefore show whether the box takes up its closed or its open area.
    DialogBuilder builder(0x80C00AC0 & ~static_cast<DWORD>(DS_CENTER) | WS_VISIBLE, 0, 20, 132, 64);
    builder.item(0x80, IDOK, 0x50010001, 12, 45, 50, 14)
        .item(0x85, 1008, 0x50210103, 20, 31, 89, 95)
        .item(0x80, 1009, 0x50010000, 72, 45, 50, 14);
    HWND dialog = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, recordingProcedure, 0);
    HWND combo = GetDlgItem(dialog, 1008);
    // Ten entries, COM0 to COM9, are more than the open list shows at once, so the last two need
    // scrolling.
    for (int port = 0; port < 10; ++port) {
        std::u16string name = u"COM" + std::u16string(1, static_cast<char16_t>(u'0' + port));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    RECT rect{};
    GetWindowRect(combo, &rect);
    EXPECT_EQ(rect.bottom - rect.top, 20) << "drawn at its closed height, not the 95 units of its list";
    commands.clear();
    ASSERT_TRUE(input::tap(IDOK)) << "the closed box covers no button";
    pump();
    ASSERT_TRUE(input::tap(1008));
    pump();
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    auto windows = pelmora::emu::window::screenSnapshot()["windows"];
    // The snapshot's last window is the topmost one.
    ASSERT_EQ(windows.back()["kind"], "combo list") << "the open list lies over the dialog";
    EXPECT_EQ(windows.back()["entries"].size(), 8u) << "as many entries as its height holds";
    // The open list lies over the buttons and has the pen; a tap off it closes it and does
    // nothing else.
    EXPECT_FALSE(input::tap(1009));
    RECT dialogRect{};
    GetWindowRect(dialog, &dialogRect);
    // Two pixels in from the dialog's corner there is no control, so a tap that went through would
    // leave no command to explain away.
    input::penTap(POINT{dialogRect.left + 2, dialogRect.top + 2});
    pump();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // A choice deep in the list: scrolled to, chosen, closed.
    ASSERT_TRUE(input::choose(1008, u"COM9"));
    pump();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(textOf(combo), u"COM9");
    // The arrow keys choose the entry above.
    SetFocus(combo);
    ASSERT_TRUE(input::key(VK_UP));
    pump();
    EXPECT_EQ(textOf(combo), u"COM8");
    // One selection change comes from the pen's choice and one from the arrow key. Nothing is
    // recorded for button 1009 or for the tap that closed the list.
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}, {1008, CBN_SELCHANGE}, {1008, CBN_SELCHANGE}}));
    DestroyWindow(dialog);
}

TEST(PenAndKeys, TheRowUnderThePenIsSelectedAndTheArrowsMoveIt) {
    TempHandheld device;
    DialogBuilder builder(0x80880048 | WS_VISIBLE, 0, 0, 172, 174);
    builder.item(WC_LISTVIEWW, 1011, 0x50810801, 7, 36, 147, 40);
    HWND dialog = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, recordingProcedure, 0);
    HWND list = GetDlgItem(dialog, 1011);
    // The text members of these structures point to non-const characters, so the strings are local
    // arrays and not literals.
    WCHAR header[] = u"Device";
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 180, header, 0, 0, 0, 0};
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int row = 0; row < 6; ++row) {
        WCHAR name[] = u"device";
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = name;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    RECT rect{};
    GetWindowRect(list, &rect);
    // Header 18 pixels, rows 16: the third row's middle.
    ASSERT_TRUE(input::penTap(POINT{rect.left + 20, rect.top + 18 + 2 * 16 + 8}));
    pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 2);
    // Below the last row shown nothing is hit; the arrows move the mark and scroll.
    struct Step {
        UINT key;
        LRESULT mark;
    } steps[] = {{VK_DOWN, 3}, {VK_DOWN, 4}, {VK_UP, 3}};
    for (auto& step : steps) {
        ASSERT_TRUE(input::key(step.key));
        pump();
        EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), step.mark);
    }
    // The arrows replace the selection; had they extended it, more than one row would count as
    // selected.
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    // Row 5 lies below the list's bottom: selecting it scrolls it into view first.
    ASSERT_TRUE(input::selectRow(5));
    pump();
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 5);
    // The list is the dialog's only control, hence child 0. A top row above 0 shows that the list
    // really scrolled.
    EXPECT_GT(pelmora::emu::window::screenSnapshot()["windows"].back()["children"][0]["topRow"].get<int>(), 0);
    DestroyWindow(dialog);
}

TEST(PenAndKeys, AMessageBoxAnswersByTheButtonUnderThePenOrByItsKeys) {
    TempHandheld device;
    // Must be in place before the first MessageBoxW, as it is what puts up a box that waits for
    // pen or keys.
    WindowSystem::current().setPresenter(std::make_shared<pelmora::emu::window::InteractiveMessageBoxPresenter>());
    // Enter takes the default button, which MB_DEFBUTTON2 moves from Yes to No. Escape gives
    // IDCANCEL where there is a Cancel button, and IDOK where OK is the only one. The last case
    // picks No although Yes is the default.
    struct Case {
        UINT type;
        std::function<bool()> act;
        int answer;
    } cases[] = {
        {MB_YESNO, [] { return input::key(VK_RETURN); }, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, [] { return input::key(VK_RETURN); }, IDNO},
        {MB_OKCANCEL, [] { return input::key(VK_ESCAPE); }, IDCANCEL},
        {MB_OK, [] { return input::key(VK_ESCAPE); }, IDOK},
        {MB_YESNO, [] { return input::answer(IDNO); }, IDNO},
    };
    for (auto& c : cases) {
        // 0 is also what MessageBoxW returns on failure, so neither a failed nor an unanswered box
        // matches an expected button.
        std::atomic<int> answer{0};
        UiThread ui([&] { answer = MessageBoxW(nullptr, u"Text", u"Caption", c.type); });
        ASSERT_TRUE(settleOn(u"MessageBox"));
        ASSERT_TRUE(c.act());
        ASSERT_TRUE(ui.finished());
        EXPECT_EQ(answer.load(), c.answer) << c.type;
    }
}

// The input-panel button between the soft keys opens the soft keyboard just above the bar; its
// keys type into the edit with the focus, which keeps it, and its Enter is the dialog's; after
// a rotation it lies above the bar again; the button closes it.
TEST(PenAndKeys, TheInputPanelTypesIntoTheFocusedEdit) {
    TempHandheld device;
    HWND dialog = pinDialog(0x50020000);
    HWND edit = GetDlgItem(dialog, 1013);
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = dialog;
    info.dwFlags = SHCMBF_EMPTYBAR;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    // The panel's button sits in the middle of the bar, so the bar's centre hits it.
    const POINT button = centreOf(info.hwndMB);
    ASSERT_TRUE(input::penTap(button));
    pump();
    // Takes a new snapshot for each key, so the position is the one the panel has now. A missing
    // label records a failure and gives a point off the screen.
    auto keyAt = [](const std::string& label) {
        const auto snapshot = pelmora::emu::window::screenSnapshot();
        for (auto& window : snapshot["windows"])
            if (window.value("kind", "") == "input panel")
                for (auto& key : window["keys"])
                    if (key["text"] == label) {
                        const auto& r = key["rect"];
                        return POINT{r["x"].get<int>() + r["width"].get<int>() / 2, r["y"].get<int>() + r["height"].get<int>() / 2};
                    }
        ADD_FAILURE() << "no key " << label << " on an open input panel";
        return POINT{-1, -1};
    };
    // Reads both rectangles afresh on each call, so it serves before and after the rotation; the
    // panel must touch the bar and span the given screen width.
    auto panelAboveTheBar = [&](int width) {
        RECT bar{}, panel{};
        GetWindowRect(info.hwndMB, &bar);
        GetWindowRect(FindWindowW(u"InputPanel", nullptr), &panel);
        EXPECT_EQ(panel.bottom, bar.top);
        EXPECT_EQ(panel.left, 0);
        EXPECT_EQ(panel.right, width);
    };
    ASSERT_NE(FindWindowW(u"InputPanel", nullptr), nullptr);
    panelAboveTheBar(240);
    commands.clear();
    // The left arrow is the panel's backspace: it removes first the x, then the space. The text
    // goes 4, 47, 47x, 47, 471, 471 with a space, and 471 again.
    for (const char* label : {"4", "7", "x", "\u2190", "1", "space", "\u2190"}) {
        ASSERT_TRUE(input::penTap(keyAt(label))) << label;
        pump();
    }
    EXPECT_EQ(textOf(edit), u"471");
    EXPECT_EQ(GetFocus(), edit) << "the panel takes no focus";
    ASSERT_TRUE(input::penTap(keyAt("\u21b5")));
    pump();
    // Looks at the last command only, because the typing before it has already recorded the edit's
    // changes.
    EXPECT_EQ(commands.back(), (std::pair<int, int>{1014, BN_CLICKED})) << "Enter is the default button";
    // Without a size the screen's sides are swapped, so 240 by 320 becomes 320 by 240.
    ASSERT_TRUE(input::rotate(std::nullopt));
    pump();
    panelAboveTheBar(320);
    ASSERT_TRUE(input::penTap(centreOf(info.hwndMB)));
    pump();
    // FindWindowW also finds hidden windows, so null means the panel's window is gone and not just
    // out of sight.
    EXPECT_EQ(FindWindowW(u"InputPanel", nullptr), nullptr) << "the button closes it again";
    DestroyWindow(dialog);
}

TEST(PenAndKeys, RotationLaysOutTheMenuBarAndTellsEveryTopLevelWindow) {
    TempHandheld device;
    // Static, so that the dialog procedures below can count in it without a capture; a lambda with
    // a capture would not convert to a procedure pointer. The reset covers a second run in the
    // same process.
    static std::atomic<int> settingChanges{0};
    settingChanges = 0;
    DialogBuilder builder(0x80880048 | WS_VISIBLE, 0, 0, 160, 135);
    HWND page = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> BOOL {
        if (message == WM_SETTINGCHANGE) ++settingChanges;
        return message == WM_INITDIALOG;
    }, 0);
    HWND hidden = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> BOOL {
        if (message == WM_SETTINGCHANGE) ++settingChanges;
        return message == WM_INITDIALOG;
    }, 0);
    // Both dialogs are created visible from one template; hiding this one tests that the message
    // does not depend on being shown.
    ShowWindow(hidden, SW_HIDE);
    // A screen of the shell's own, as the control panel is: it fills the whole screen again.
    HWND whole = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(whole, nullptr);
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = page;
    info.dwFlags = SHCMBF_EMPTYBAR;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    // The cases form a chain, as no size means swapping the sides the previous case left: 320 by
    // 240, 480 by 640, 640 by 480, then back to 240 by 320. The bar's top is the screen height
    // less the bar's height, as in 640 - 52 = 588.
    struct Case {
        std::optional<std::pair<int, int>> size;
        RECT bar;
        int menuHeight;
    } cases[] = {{std::nullopt, {0, 214, 320, 240}, 26},
                 {std::pair{480, 640}, {0, 588, 480, 640}, 52},
                 {std::nullopt, {0, 428, 640, 480}, 52},
                 {std::pair{240, 320}, {0, 294, 240, 320}, 26}};
    int expectedChanges = 0;
    for (auto& c : cases) {
        ASSERT_TRUE(input::rotate(c.size));
        pump();
        // One message for each of the two dialogs. The exact total also catches a dialog being
        // told twice; the plain static window is not counted.
        expectedChanges += 2;
        RECT bar{};
        GetWindowRect(info.hwndMB, &bar);
        EXPECT_EQ(bar.left, c.bar.left);
        EXPECT_EQ(bar.top, c.bar.top);
        EXPECT_EQ(bar.right, c.bar.right);
        EXPECT_EQ(bar.bottom, c.bar.bottom);
        EXPECT_EQ(GetSystemMetrics(SM_CYMENU), c.menuHeight) << "bars and metrics double at 192 dpi";
        EXPECT_EQ(settingChanges.load(), expectedChanges) << "shown or not, each top-level window hears it";
        RECT screen{};
        GetWindowRect(whole, &screen);
        // The bar spans the full width and ends at the bottom edge, so its right and bottom values
        // double as the screen's size.
        EXPECT_EQ(screen.right - screen.left, c.bar.right) << "the whole screen's width";
        EXPECT_EQ(screen.bottom - screen.top, c.bar.bottom) << "the whole screen's height";
    }
    DestroyWindow(whole);
    DestroyWindow(page);
    DestroyWindow(hidden);
}
