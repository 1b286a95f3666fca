// Dialogs, controls, the property sheet, the menu bar and message boxes, driven as a user would.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/resources/resource_modules.h"
#include "emulator/window/property_sheet.h"
#include "emulator/window/snapshot.h"
#include "emulator/window/user_input.h"
#include "emulator/window/window_system.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "support/dialog_builder.h"
#include "support/temp_handheld.h"
#include "support/ui_thread.h"

using namespace pelmora::testing;
namespace input = pelmora::emu::window::input;
using pelmora::emu::window::WindowSystem;

namespace {
// Opens dialogs, sheets, menu bars and message boxes and operates them through the input
// functions, as a user would. Procedures append what they hear to messageLog, and tests compare
// this log, the call's result and a screen snapshot with what is expected. A modal call runs on a
// UiThread, since it does not return before the test has given its input. Modeless dialogs are
// made on the test thread, which then has to dispatch their messages itself.
std::mutex logMutex;
std::vector<std::string> messageLog;
void note(std::string entry) {
    std::lock_guard lock(logMutex);
    messageLog.push_back(std::move(entry));
}

// The order of the items matters: snapshots list children in template order, so the check box
// 1003, added fourth, is children[3]. DS_CENTER is masked out of the style. The builder owns the
// template and must outlive the call it is passed to.
DialogBuilder dialog104() {
    DialogBuilder builder(0x80C00AC0 & ~static_cast<DWORD>(DS_CENTER), 0, 0, 140, 80);
    builder.item(0x81, 1013, 0x508100A0, 6, 42, 124, 12)
        .item(0x80, 1014, 0x50010001, 12, 58, 42, 18)
        .item(0x80, 1015, 0x50010000, 82, 58, 42, 18)
        .item(0x80, 1003, 0x50010003, 14, 5, 73, 10)
        .item(0x85, 1008, 0x50210103, 20, 31, 89, 95);
    return builder;
}

// Shared by many tests: it logs the init parameter and each command, and two buttons end the
// dialog with different results.
BOOL CALLBACK endingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        note("init " + std::to_string(lParam));
        return TRUE;
    }
    if (message == WM_COMMAND) {
        note("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
        if (LOWORD(wParam) == 1014) EndDialog(dialog, 0);
        // DialogBoxIndirectParamW also returns -1 when it cannot show a dialog; the logged command
        // tells the two apart.
        if (LOWORD(wParam) == 1015) EndDialog(dialog, -1);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

TEST(Dialogs, EndDialogResultsAndInitParameter) {
    TempHandheld device;
    WindowSystem::current().setPresenter(std::make_shared<pelmora::emu::window::InteractiveMessageBoxPresenter>());
    struct Case {
        int button;
        INT_PTR result;
    } cases[] = {{1014, 0}, {1015, -1}};
    for (auto& c : cases) {
        // No lock is needed, since the thread of the case before has finished and the next has not
        // started.
        messageLog.clear();
        auto builder = dialog104();
        // 99 is no result of either button, so a value left unset cannot pass.
        std::atomic<INT_PTR> result{99};
        UiThread ui([&] { result = DialogBoxIndirectParamW(nullptr, builder.get(), nullptr, endingProcedure, 42); });
        ASSERT_TRUE(settleOn(u"Dialog"));
        ASSERT_TRUE(input::tap(c.button));
        ASSERT_TRUE(ui.finished());
        EXPECT_EQ(result.load(), c.result);
        EXPECT_EQ(messageLog.front(), "init 42");
        // The command is the last entry, so nothing more reaches the procedure's log once
        // EndDialog has been called. The 0 is the notification code of a plain click.
        EXPECT_EQ(messageLog.back(), "command " + std::to_string(c.button) + " 0");
    }
    // No template, or an owner that is not a window: the dialog cannot be shown.
    auto builder = dialog104();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, endingProcedure, 0), -1);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, builder.get(), reinterpret_cast<HWND>(uintptr_t{0x10}),
                                      endingProcedure, 0),
              -1);
}

TEST(Dialogs, ControlsSizedByTheDialogBaseUnits) {
    TempHandheld device;
    auto builder = dialog104();
    HWND dialog = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, endingProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    RECT rect{};
    ASSERT_TRUE(GetClientRect(dialog, &rect));
    // 140 x 80 dialog units at 6 x 13 pixels per 4 x 8 units, the dialog font's base units.
    EXPECT_EQ(rect.right, 210);
    EXPECT_EQ(rect.bottom, 130);
    ASSERT_TRUE(GetClientRect(GetDlgItem(dialog, 1013), &rect));
    // The width is 124 * 6 / 4 = 186 pixels. The height is 12 * 13 / 8 = 19.5, which is rounded up
    // to 20.
    EXPECT_EQ(rect.right, 186);
    EXPECT_EQ(rect.bottom, 20);
    EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
}

TEST(Controls, AutoCheckBoxTogglesBeforeItTellsTheParent) {
    TempHandheld device;
    // Static because the procedure below must be a lambda without captures to serve as a plain
    // function pointer.
    static std::atomic<LRESULT> stateSeen{-1};
    auto procedure = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> BOOL {
        // Reads the state while the click is being handled, so a box that toggled only after
        // telling its parent would show the old value.
        if (message == WM_COMMAND && LOWORD(wParam) == 1003 && HIWORD(wParam) == BN_CLICKED)
            stateSeen = SendMessageW(GetDlgItem(dialog, 1003), BM_GETCHECK, 0, 0);
        if (message == WM_COMMAND && LOWORD(wParam) == 1015) EndDialog(dialog, 5);
        return message == WM_INITDIALOG;
    };
    auto builder = dialog104();
    UiThread ui([&] { DialogBoxIndirectParamW(nullptr, builder.get(), nullptr, procedure, 0); });
    ASSERT_TRUE(settleOn(u"Dialog"));
    // Three taps cover both directions and show that the state carries over from one tap to the
    // next.
    for (LRESULT expected : {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}) {
        ASSERT_TRUE(input::tap(1003));
        ASSERT_TRUE(settle());
        EXPECT_EQ(stateSeen.load(), expected);
    }
    auto screen = pelmora::emu::window::screenSnapshot();
    auto& box = screen["windows"].back()["children"][3];
    EXPECT_EQ(box["id"], 1003);
    EXPECT_EQ(box["checked"], true);
    ASSERT_TRUE(input::tap(1015));
    ASSERT_TRUE(ui.finished());
}

TEST(Controls, SortedComboAndMaskedPassword) {
    TempHandheld device;
    auto builder = dialog104();
    HWND dialog = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, endingProcedure, 0);
    HWND combo = GetDlgItem(dialog, 1008);
    // Each index is the place in sorted order at the time of adding. COM5 goes between COM2 and
    // COM7 at 1, and com3 then takes 1 as well, because sorting ignores case; by code units it
    // would come last. COM9 ends up at 4.
    struct Add {
        const char16_t* text;
        LRESULT index;
    } adds[] = {{u"COM7", 0}, {u"COM2", 0}, {u"COM5", 1}, {u"com3", 1}, {u"COM9", 4}};
    for (auto& add : adds) EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(add.text)), add.index);
    WCHAR text[10];
    EXPECT_EQ(GetWindowTextW(combo, text, 10), 0) << "nothing selected yet";
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(GetWindowTextW(combo, text, 10), 4);
    EXPECT_EQ(std::u16string(text), u"COM2");
    // An index past the end fails and also clears the selection, so the next query gives CB_ERR
    // and no longer 0.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);

    // The dialog is created hidden. It is shown so that the snapshot contains the password field,
    // as the search for the stars confirms.
    ShowWindow(dialog, SW_SHOW);
    ASSERT_TRUE(SetDlgItemTextW(dialog, 1013, u"8642"));
    WCHAR typed[17];
    // The size of 3 includes the terminator, so two characters are copied. The program can still
    // read the real text; only the screen masks it.
    EXPECT_EQ(GetDlgItemTextW(dialog, 1013, typed, 3), 2u);
    auto dump = pelmora::emu::window::screenSnapshot().dump();
    EXPECT_EQ(dump.find("8642"), std::string::npos) << "password text must never reach the screen";
    EXPECT_NE(dump.find("\"****\""), std::string::npos);
}

namespace {
// Needs no lock: the list and its owner live on the test thread, which dispatches their messages
// itself.
std::vector<UINT> listNotices;
BOOL CALLBACK listOwner(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto header = reinterpret_cast<NMHDR*>(lParam);
        // Keeps just the two codes the test compares and drops other notices.
        if (header->code == LVN_ITEMCHANGED || header->code == NM_CLICK) listNotices.push_back(header->code);
    }
    return message == WM_INITDIALOG;
}
}  // namespace

TEST(Controls, ListViewSelectionMarkFollowsTheUserAndDeletion) {
    TempHandheld device;
    DialogBuilder builder(0x80880048 | WS_VISIBLE, 0, 0, 172, 174);
    builder.item(WC_LISTVIEWW, 1011, 0x50810801, 7, 36, 147, 99);
    HWND dialog = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, listOwner, 0);
    HWND list = GetDlgItem(dialog, 1011);
    ASSERT_NE(list, nullptr);
    WCHAR header[] = u"Name";
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, LVCFMT_CENTER, 180, header, 0, 0, 0, 0};
    EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);
    for (int row = 0; row < 3; ++row) {
        WCHAR name[] = u"dev";
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_STATE;
        item.iItem = row;
        item.pszText = name;
        // The mask names the selected bit while state stays 0, so the rows are inserted
        // unselected.
        item.stateMask = LVIS_SELECTED;
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), row);
    }
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), -1);
    // Drops notices from the insertions, leaving only those the selection causes.
    listNotices.clear();
    // The input is queued for the list's thread, which is this one, so the loop below has to run
    // before the result can be checked.
    ASSERT_TRUE(input::selectRow(1));
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 1);
    EXPECT_EQ(listNotices, (std::vector<UINT>{LVN_ITEMCHANGED, NM_CLICK}));
    ASSERT_TRUE(input::selectRow(2, input::Selection::extend));
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 2) << "several rows may be selected";
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 2);
    // The mark was on row 2. Deleting row 0 moves that row to 1, and deleting row 1 then removes
    // the marked row itself.
    ASSERT_TRUE(SendMessageW(list, LVM_DELETEITEM, 0, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 1) << "the mark moves with its row";
    ASSERT_TRUE(SendMessageW(list, LVM_DELETEITEM, 1, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), -1) << "the marked row is gone";
    EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 5, 0));
}

namespace {
HWND pageWindows[2];
// Writes each message as page number and name. The number comes from the page record at
// WM_INITDIALOG and from the stored window afterwards; a window that is not page 1 counts as page
// 0.
BOOL CALLBACK pageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    int which = page == pageWindows[1] ? 1 : 0;
    if (message == WM_INITDIALOG) {
        // For a property page, lParam here points at the page's record, whose own lParam holds the
        // number the test gave it.
        which = reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam;
        pageWindows[which] = page;
    }
    std::string name;
    switch (message) {
        case WM_INITDIALOG: name = "init"; break;
        case WM_ACTIVATE: name = LOWORD(wParam) == WA_INACTIVE ? "hidden" : "shown"; break;
        case WM_SIZE: name = "size"; break;
        case WM_WININICHANGE: name = "settings"; break;
        default: return FALSE;
    }
    note(std::to_string(which) + " " + name);
    return message == WM_INITDIALOG;
}

int CALLBACK sheetCallback(HWND, UINT message, LPARAM lParam) {
    if (message == PSCB_GETVERSION) return 0x020E;
    if (message == PSCB_GETTITLE) *reinterpret_cast<WCHAR*>(lParam) = 0;
    return 0;
}
}  // namespace

TEST(PropertySheet, PagesGetTheirMessagesInOrderAsTabsSwitch) {
    TempHandheld device;
    messageLog.clear();
    DialogBuilder page(0x80880048, 0, 0, 160, 135);
    page.item(0x82, 1017, 0x50020000, 6, 2, 140, 8);
    WCHAR title[64] = u"Devices";
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_USETITLE | PSP_DLGINDIRECT;
    record.pResource = page.get();
    record.pszTitle = title;
    record.pfnDlgProc = pageProcedure;
    HPROPSHEETPAGE pages[2];
    pages[0] = CreatePropertySheetPageW(&record);
    // The buffer and the record are reused for the second page while the first already exists. The
    // tab titles checked below prove that the first page kept its own copy, "Devices".
    std::u16string(u"Settings").copy(title, 8);
    title[8] = 0;
    record.lParam = 1;
    pages[1] = CreatePropertySheetPageW(&record);
    ASSERT_NE(pages[0], nullptr);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = 0x2100;
    header.pszCaption = u"Caption";
    header.nPages = 2;
    header.phpage = pages;
    header.pfnCallback = sheetCallback;
    std::atomic<INT_PTR> result{99};
    UiThread ui([&] { result = PropertySheetW(&header); });
    ASSERT_TRUE(settleOn(u"PropertySheet"));
    auto screen = pelmora::emu::window::screenSnapshot();
    auto& sheet = screen["windows"].back();
    EXPECT_EQ(sheet["tabs"], nlohmann::json::array({"Devices", "Settings"})) << "each page keeps its own title";
    EXPECT_EQ(sheet["text"], "") << "the callback emptied the title";
    // The sheet fills the width and leaves 26 pixels above it and 320 - 26 - 268 = 26 below.
    EXPECT_EQ(sheet["rect"], nlohmann::json({{"x", 0}, {"y", 26}, {"width", 240}, {"height", 268}}));
    EXPECT_EQ(sheet["flags"], 0x2100);
    ASSERT_TRUE(input::switchTab(1));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(input::switchTab(0));
    ASSERT_TRUE(settle());
    // Both pages have been made by now, so both must hear of the new size, the hidden one too.
    ASSERT_TRUE(input::rotate());
    ASSERT_TRUE(settle());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    ASSERT_TRUE(input::closeSheet(1));
    ASSERT_TRUE(ui.finished());
    EXPECT_EQ(result.load(), 1);
    // Page 1 gets its init only when its tab is first chosen, and after page 0 was hidden. Going
    // back to page 0 brings "shown" without a second init. The rotation sends size, then settings,
    // to one page and then the other.
    std::vector<std::string> expected{"0 init", "0 size", "0 shown", "0 hidden", "1 init", "1 size",
                                      "1 shown", "1 hidden", "0 shown", "0 size", "0 settings",
                                      "1 size", "1 settings"};
    EXPECT_EQ(messageLog, expected);
}

namespace {
HWND okPages[2];
// What each page answers to PSN_KILLACTIVE and to PSN_APPLY.
LONG killAnswer[2], applyAnswer[2];
// The return value only says that the notice was handled. The answer itself goes into
// DWL_MSGRESULT, where the sheet reads it, and a page can so refuse to go or to apply.
BOOL CALLBACK okPageProcedure(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        okPages[reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam] = page;
        return TRUE;
    }
    if (message != WM_NOTIFY) return FALSE;
    const int which = page == okPages[1] ? 1 : 0;
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == PSN_KILLACTIVE) {
        note(std::to_string(which) + " killactive");
        SetWindowLongW(page, DWL_MSGRESULT, killAnswer[which]);
    } else if (code == PSN_APPLY) {
        note(std::to_string(which) + " apply");
        SetWindowLongW(page, DWL_MSGRESULT, applyAnswer[which]);
    }
    return TRUE;
}

// Gives the page index of the first open sheet, or -1 when there is none, read under the lock
// because the sheet's thread changes it.
int activeIndex() {
    auto& system = pelmora::emu::window::WindowSystem::current();
    std::lock_guard lock(system.mutex());
    for (auto& [sheet, state] : system.sheets()) return state->active;
    return -1;
}
}  // namespace

TEST(PropertySheet, OkTellsTheShownPageThenEveryMadePageAndAPageMayKeepTheSheetOpen) {
    TempHandheld device;
    DialogBuilder page(0x80880048, 0, 0, 160, 135);
    page.item(0x82, 1017, 0x50020000, 6, 2, 140, 8);
    WCHAR title[16] = u"Page";
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_USETITLE | PSP_DLGINDIRECT;
    record.pResource = page.get();
    record.pszTitle = title;
    record.pfnDlgProc = okPageProcedure;

    const struct {
        const char* what;
        bool bothMade;                 // the second page was shown before the ok
        LONG kill[2], apply[2];
        std::vector<std::string> heard;
        bool closes;
        int shownAfter;                // the page shown when the sheet stays open
    } cases[] = {
        {"both pages made", true, {0, 0}, {0, 0}, {"0 killactive", "0 apply", "1 apply"}, true, 0},
        {"a page never shown hears nothing", false, {0, 0}, {0, 0}, {"0 killactive", "0 apply"}, true, 0},
        {"the shown page refuses to go", true, {1, 0}, {0, 0}, {"0 killactive"}, false, 0},
        {"an invalid page", true, {0, 0}, {0, PSNRET_INVALID}, {"0 killactive", "0 apply", "1 apply"}, false, 0},
        // Showing it is a change of page: the page shown until then hears PSN_KILLACTIVE.
        {"an invalid page that shows itself", true, {0, 0}, {0, PSNRET_INVALID_NOCHANGEPAGE},
         {"0 killactive", "0 apply", "1 apply", "0 killactive"}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        okPages[0] = okPages[1] = nullptr;
        // The answers must be 0 while the sheet opens and switches tabs: leaving a page sends
        // PSN_KILLACTIVE too, and a refusal would stop the switch.
        for (int i = 0; i < 2; i++) killAnswer[i] = applyAnswer[i] = 0;
        HPROPSHEETPAGE pages[2];
        record.lParam = 0;
        pages[0] = CreatePropertySheetPageW(&record);
        record.lParam = 1;
        pages[1] = CreatePropertySheetPageW(&record);
        PROPSHEETHEADERW header{};
        header.dwSize = sizeof header;
        header.dwFlags = 0x2100;
        header.nPages = 2;
        header.phpage = pages;
        std::atomic<INT_PTR> result{99};
        UiThread ui([&] { result = PropertySheetW(&header); });
        ASSERT_TRUE(settleOn(u"PropertySheet"));
        // Pages are made when first shown. A visit to tab 1 makes the second page, and the way
        // back leaves page 0 as the shown one in every case.
        if (c.bothMade) {
            ASSERT_TRUE(input::switchTab(1));
            ASSERT_TRUE(settle());
            ASSERT_TRUE(input::switchTab(0));
            ASSERT_TRUE(settle());
        }
        // Set only now, so the answers apply to the ok and not to the switching before it.
        for (int i = 0; i < 2; i++) {
            killAnswer[i] = c.kill[i];
            applyAnswer[i] = c.apply[i];
        }
        // Removes the PSN_KILLACTIVE entries that the tab switches logged.
        messageLog.clear();
        ASSERT_TRUE(input::closeSheet(1));
        ASSERT_TRUE(settle());
        EXPECT_EQ(messageLog, c.heard);
        if (!c.closes) {
            EXPECT_NE(FindWindowW(u"PropertySheet", nullptr), nullptr) << "the sheet stays open";
            EXPECT_EQ(activeIndex(), c.shownAfter);
            // With the refusals withdrawn the second ok goes through, and the sheet's thread can
            // end.
            for (int i = 0; i < 2; i++) killAnswer[i] = applyAnswer[i] = 0;
            ASSERT_TRUE(input::closeSheet(1));
        }
        ASSERT_TRUE(ui.finished());
        EXPECT_EQ(result.load(), 1);
    }
}

TEST(PropertySheet, NoPagesCannotBeShown) {
    TempHandheld device;
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    EXPECT_EQ(PropertySheetW(&header), -1);
    header.nPages = 1;
    // A handle that did not come from CreatePropertySheetPageW must be refused and not followed as
    // a pointer.
    HPROPSHEETPAGE bogus = reinterpret_cast<HPROPSHEETPAGE>(uintptr_t{8});
    header.phpage = &bogus;
    EXPECT_EQ(PropertySheetW(&header), -1);
}

namespace {
std::vector<WORD> commands;
BOOL CALLBACK barOwner(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return message == WM_INITDIALOG;
}
}  // namespace

TEST(MenuBar, SoftKeysFromAMenuResourceAndTheirStates) {
    TempHandheld device;
    // Gives two soft keys: key 0 opens a popup with three items, and key 1 sends command 3001
    // directly.
    auto menu = buildMenuResource({{u"Menu", 0, 0, {{u"Bind", 3038}, {u"Delete", 3002}, {u"Port", 3003}}},
                                   {u"Search", 3001}});
    HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t{0x500000});
    // A module of the resource loader whose only resource is that menu.
    using namespace pelmora::emu::resources;
    auto resources = std::make_shared<ResourceSet>(menu);
    // The number 3037 is what nToolBarId asks for below.
    resources->add({ResourceName(WORD{4}), ResourceName(WORD{3037}), 0x0409, resources->storage()});
    resources->seal();
    pelmora::emu::Handheld::current().get<ResourceModules>().attach(module, resources);
    DialogBuilder builder(0x80880048 | WS_VISIBLE, 0, 0, 160, 135);
    HWND page = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, barOwner, 0);
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = page;
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = 3037;
    info.hInstRes = module;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    ASSERT_NE(info.hwndMB, nullptr);
    TBBUTTONINFOW button{};
    button.cbSize = sizeof button;
    button.dwMask = TBIF_BYINDEX | TBIF_LPARAM;
    // Success is the index of the button, here 0, and failure is -1. The popup's handle comes back
    // in lParam.
    EXPECT_EQ(SendMessageW(info.hwndMB, TB_GETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&button)), 0);
    HMENU popup = reinterpret_cast<HMENU>(button.lParam);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(SendMessageW(info.hwndMB, TB_GETBUTTONINFO, 2, reinterpret_cast<LPARAM>(&button)), -1);
    // EnableMenuItem returns the state the item had before the call, or 0xFFFFFFFF when no item
    // has that id.
    EXPECT_EQ(EnableMenuItem(popup, 3002, MF_BYCOMMAND | MF_GRAYED), static_cast<DWORD>(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(popup, 4444, MF_BYCOMMAND | MF_GRAYED), 0xFFFFFFFFu);
    EXPECT_EQ(SHEnableSoftkey(info.hwndMB, 1, TRUE, FALSE), S_OK);
    EXPECT_EQ(SHEnableSoftkey(info.hwndMB, 7, TRUE, FALSE), E_FAIL);

    EXPECT_FALSE(input::softKey(1)) << "a disabled soft key cannot be chosen";
    EXPECT_FALSE(input::command(3002)) << "a grayed item cannot be chosen";
    EXPECT_TRUE(input::command(3038));
    EXPECT_TRUE(input::softKey(0));  // opens the popup, no command
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // Of the four inputs only the Bind command arrives: the two refused ones send nothing, and key
    // 0 just opens its popup.
    EXPECT_EQ(commands, (std::vector<WORD>{3038}));
    auto screen = pelmora::emu::window::screenSnapshot();
    auto& bar = screen["windows"].back();
    EXPECT_EQ(bar["softKeys"][1]["enabled"], false);
    EXPECT_EQ(bar["softKeys"][0]["menu"][1]["enabled"], false);
    EXPECT_EQ(bar["openMenu"], 0);
    // Once enabled, the same key sends its command, so the refusal above came from its state
    // alone.
    EXPECT_EQ(SHEnableSoftkey(info.hwndMB, 1, TRUE, TRUE), S_OK);
    EXPECT_TRUE(input::softKey(1));
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_EQ(commands, (std::vector<WORD>{3038, 3001}));
}

TEST(MessageBoxes, WorkerBoxIsModalWhileTheOwnersThreadGoesOn) {
    TempHandheld device;
    WindowSystem::current().setPresenter(std::make_shared<pelmora::emu::window::InteractiveMessageBoxPresenter>());
    auto builder = dialog104();
    // Atomic because the owner's thread sets it and both the test and the worker use it; the test
    // waits for it before it starts the worker.
    std::atomic<HWND> dialog{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    UiThread ui([&] {
        dialog = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, endingProcedure, 0);
        ShowWindow(dialog, SW_SHOW);
        MSG message;
        // This loop keeps the owner's thread answering. Without it, messages sent from the other
        // threads would wait forever.
        while (!stop) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A window can be destroyed only by the thread that created it.
        DestroyWindow(dialog);
    });
    while (!dialog) std::this_thread::yield();
    UiThread worker([&] {
        // The worker changes the owner's controls while its own box is up.
        SetDlgItemTextW(dialog, 1013, u"x");
        answered = MessageBoxW(dialog, u"Connection failed", u"Error", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING);
    });
    // Gives the worker time to put its box up before the snapshot is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto screen = pelmora::emu::window::screenSnapshot();
    ASSERT_EQ(screen["messageBoxes"].size(), 1u);
    EXPECT_EQ(screen["messageBoxes"][0]["text"], "Connection failed");
    // MB_DEFBUTTON2 picks the second button, and in a Yes and No box that is No.
    EXPECT_EQ(screen["messageBoxes"][0]["defaultButton"], IDNO);
    EXPECT_FALSE(IsWindowEnabled(dialog)) << "the owner is disabled while the box is up";
    // The combo box is empty, so the count is 0. What matters is that the call returns: the
    // owner's thread must handle it while the box is up.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 1008), CB_GETCOUNT, 0, 0), 0) << "the owner's thread still answers";
    EXPECT_FALSE(input::answer(IDOK)) << "not a button of this box";
    // The wrong answer before left the box open, so a right one still reaches it.
    ASSERT_TRUE(input::answer(IDYES));
    ASSERT_TRUE(worker.finished());
    EXPECT_EQ(answered.load(), IDYES);
    EXPECT_TRUE(IsWindowEnabled(dialog));
    // Only after the worker is done, since its box needs the owner window to exist until then.
    stop = true;
    ASSERT_TRUE(ui.finished());
}

namespace {
// No one ends this dialog, so the thread stays in the modal loop until it is terminated.
DWORD WINAPI modalWorker(LPVOID) {
    auto builder = dialog104();
    DialogBoxIndirectParamW(nullptr, builder.get(), nullptr, endingProcedure, 0);
    return 0;
}
}  // namespace

TEST(Dialogs, TerminatingAThreadInsideItsModalLoopTakesItsWindowsOnly) {
    TempHandheld device;
    auto builder = dialog104();
    // Belongs to the test thread, so the end of the other thread must not touch it.
    HWND survivor = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, endingProcedure, 0);
    HANDLE thread = CreateThread(nullptr, 0, modalWorker, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(settleOn(u"Dialog"));
    HWND modal = FindWindowW(u"Dialog", nullptr);
    // Both windows have the class Dialog. This makes sure the search found the worker's and not
    // the survivor.
    ASSERT_NE(modal, survivor);
    ASSERT_TRUE(TerminateThread(thread, 3));
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(modal));
    EXPECT_TRUE(IsWindow(survivor));
    // Setting a control's text shows that the survivor's children still work, beyond its handle
    // being valid.
    EXPECT_TRUE(SetDlgItemTextW(survivor, 1013, u"still here"));
    CloseHandle(thread);
}
