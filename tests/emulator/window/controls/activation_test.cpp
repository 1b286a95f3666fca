// Activation: a message box or dialog over a window deactivates it and activates it again as it
// goes, the property sheet hands activation and WM_CANCELMODE to its current page, the
// foreground moves with SetForegroundWindow; and the smaller services the applet's pages rely
// on (windows found across processes, empty menu bars, stock objects, the sheet's callback).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/kernel/kernel.h"
#include "emulator/kernel/process.h"
#include "emulator/window/message_box.h"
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
// Records what page and dialog procedures hear and compares the order with what activation should
// cause. PropertySheetW and MessageBoxW block their callers, so they run on threads of their own
// while the test thread gives the input. Tests call settle before they read the log, so that the
// other threads have handled their messages. The log is shared by these threads and guarded by
// logMutex; it outlives a single test, so a test clears it once its sheet is up.
std::mutex logMutex;
std::vector<std::string> activationLog;
void note(std::string entry) {
    std::lock_guard lock(logMutex);
    activationLog.push_back(std::move(entry));
}
// Returns a copy made under the lock, so a comparison does not hold up a thread that wants to add
// a note.
std::vector<std::string> logged() {
    std::lock_guard lock(logMutex);
    return activationLog;
}

// Posted by the test to make the page open a modal dialog on its own thread.
constexpr UINT kShowDialog = WM_APP + 2;
// Not owned: it points at a builder on the test's stack and has to be set before kShowDialog is
// posted.
DialogBuilder* boxDialog = nullptr;

// Ends the dialog while it is still being initialized, so the modal call returns without any
// input.
BOOL CALLBACK endAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        note("dialog open");
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// Notes activation messages but returns FALSE for them, which leaves their default handling in
// place.
BOOL CALLBACK loggingPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_ACTIVATE: note(LOWORD(wParam) == WA_INACTIVE ? "inactive" : "active"); return FALSE;
        case WM_CANCELMODE: note("cancelmode"); return FALSE;
        case kShowDialog:
            DialogBoxIndirectParamW(nullptr, boxDialog->get(), page, endAtOnce, 0);
            // Reached only after the modal call has returned, so in the log it marks the moment
            // the page's code goes on.
            note("dialog gone");
            return TRUE;
        default: return message == WM_INITDIALOG;
    }
}

// Blocks in MessageBoxW until the test answers the box. The page belongs to another thread, which
// has to hear of the box all the same.
DWORD WINAPI boxFromWorker(LPVOID page) {
    MessageBoxW(static_cast<HWND>(page), u"text", u"caption", MB_OK);
    note("box gone");
    return 0;
}

// Has no lock: the sheet's thread fills it while the sheet opens, and the test reads it after
// settleOn.
std::vector<UINT> callbackMessages;
int CALLBACK recordingCallback(HWND, UINT message, LPARAM lParam) {
    callbackMessages.push_back(message);
    // For this message lParam points at the title buffer, and a terminator in its first place
    // makes the caption empty.
    if (message == PSCB_GETTITLE) *reinterpret_cast<WCHAR*>(lParam) = 0;
    return 0;
}

// Keeps together everything a property sheet call points into: the header points at handle, and
// the record at title and the page's template. It must stay where it is while the sheet is open,
// so tests declare it before the UiThread that uses it.
struct Sheet {
    DialogBuilder page{0x80880048, 0, 0, 160, 135};
    WCHAR title[16] = u"Page";
    PROPSHEETPAGEW record{};
    HPROPSHEETPAGE handle = nullptr;
    PROPSHEETHEADERW header{};

    // Sets the callback whatever the flags are, so the flags alone decide whether it is called.
    explicit Sheet(DWORD flags) {
        page.item(0x82, 1017, 0x50020000, 6, 2, 140, 8);
        record.dwSize = sizeof record;
        record.dwFlags = PSP_USETITLE | PSP_DLGINDIRECT;
        record.pResource = page.get();
        record.pszTitle = title;
        record.pfnDlgProc = loggingPage;
        handle = CreatePropertySheetPageW(&record);
        header.dwSize = sizeof header;
        header.dwFlags = flags;
        header.pszCaption = u"Caption";
        header.nPages = 1;
        header.phpage = &handle;
        header.pfnCallback = recordingCallback;
    }
};

// Returns the current page of the first sheet that has one, or null. An index below 0 means that
// no page is shown yet and must not be used as a subscript. The lock is needed because the sheet's
// own thread changes this state.
HWND activePage() {
    auto& system = WindowSystem::current();
    std::lock_guard lock(system.mutex());
    for (auto& [sheet, state] : system.sheets())
        if (state->active >= 0) return state->pageWindows[static_cast<size_t>(state->active)];
    return nullptr;
}
}  // namespace

TEST(Activation, AMessageBoxOverTheSheetDeactivatesItsPageAndActivatesItAgain) {
    TempHandheld device;
    // With this presenter a box stays up until input::answer, which lets the test look at the log
    // in between.
    WindowSystem::current().setPresenter(std::make_shared<pelmora::emu::window::InteractiveMessageBoxPresenter>());
    DialogBuilder dialog(0x80C00AC0, 0, 0, 132, 64);
    boxDialog = &dialog;
    Sheet sheet(0x2100);
    UiThread ui([&] { PropertySheetW(&sheet.header); });
    ASSERT_TRUE(settleOn(u"PropertySheet"));
    HWND page = activePage();
    ASSERT_NE(page, nullptr);
    {
        std::lock_guard lock(logMutex);
        // Opening the sheet has already activated the page; that entry must not count here.
        activationLog.clear();
    }
    // A worker shows the box, owned by the page; the page's thread hears of it.
    HANDLE worker = CreateThread(nullptr, 0, boxFromWorker, page, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(logged(), (std::vector<std::string>{"cancelmode", "inactive"}));
    ASSERT_TRUE(input::answer(IDOK));
    EXPECT_EQ(WaitForSingleObject(worker, 5000), 0u);
    CloseHandle(worker);
    ASSERT_TRUE(settle());
    // "active" stands before "box gone": the page is active again before MessageBoxW returns to
    // its caller.
    EXPECT_EQ(logged(), (std::vector<std::string>{"cancelmode", "inactive", "active", "box gone"}));

    {
        std::lock_guard lock(logMutex);
        activationLog.clear();
    }
    // The same round with a dialog from the page's own thread. "dialog open" follows "inactive",
    // so the page is deactivated before the dialog is initialized.
    PostMessageW(page, kShowDialog, 0, 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(logged(), (std::vector<std::string>{"cancelmode", "inactive", "dialog open", "active",
                                                  "dialog gone"}));
    ASSERT_TRUE(input::closeSheet());
    EXPECT_TRUE(ui.finished());
}

TEST(Activation, TheForegroundWindowIsActivatedAndThePreviousOneDeactivated) {
    TempHandheld device;
    Sheet sheet(0x2100);
    UiThread ui([&] { PropertySheetW(&sheet.header); });
    ASSERT_TRUE(settleOn(u"PropertySheet"));
    HWND sheetWindow = FindWindowW(u"PropertySheet", nullptr);
    {
        std::lock_guard lock(logMutex);
        activationLog.clear();
    }
    ASSERT_TRUE(SetForegroundWindow(sheetWindow));
    ASSERT_TRUE(settle());
    // The sheet's window was brought to the front, but the entry comes from its page, to which the
    // sheet hands the activation.
    EXPECT_EQ(logged(), (std::vector<std::string>{"active"}));
    ASSERT_TRUE(SetForegroundWindow(sheetWindow));
    ASSERT_TRUE(settle());
    EXPECT_EQ(logged(), (std::vector<std::string>{"active"})) << "already in front: nothing new";
    // This window logs nothing, so the only new entry is the page's "inactive".
    HWND other = CreateWindowExW(0, u"Static", u"other", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(SetForegroundWindow(other));
    ASSERT_TRUE(settle());
    EXPECT_EQ(logged(), (std::vector<std::string>{"active", "inactive"}));
    DestroyWindow(other);
    ASSERT_TRUE(input::closeSheet());
    EXPECT_TRUE(ui.finished());
}

TEST(Activation, WindowsAreFoundFromEveryProcessHiddenOnesToo) {
    TempHandheld device;
    auto& processes = pelmora::emu::kernel::kernel().processes();
    auto other = processes.create(u"other.exe");
    std::atomic<HWND> made{nullptr};
    std::atomic<bool> release{false};
    // The thread stays alive to keep its window, but it only sleeps and dispatches no messages.
    // The searches below, by title too, must succeed without its help.
    UiThread ui([&] {
        // Makes the thread count as part of the other process while it registers the class and
        // creates the window.
        pelmora::emu::kernel::ProcessScope scope(other);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"Hidden Owner";
        RegisterClassW(&windowClass);
        made = CreateWindowExW(0, u"Hidden Owner", u"owner", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        while (!release) Sleep(1);
    });
    while (!made) std::this_thread::yield();
    EXPECT_NE(processes.current(), other) << "the test runs in another process";
    EXPECT_EQ(FindWindowW(u"Hidden Owner", nullptr), made.load());
    // The class name is matched without regard to case.
    EXPECT_EQ(FindWindowW(u"hidden owner", u"owner"), made.load());
    EXPECT_EQ(FindWindowW(nullptr, u"owner"), made.load());
    EXPECT_EQ(FindWindowW(u"Hidden Owner", u"another title"), nullptr);
    release = true;
    ASSERT_TRUE(ui.finished());
}

TEST(MenuBar, AnEmptyBarNeedsNoResourceAndHasNoSoftKeys) {
    TempHandheld device;
    HWND page = CreateWindowExW(0, u"Static", u"page", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = page;
    info.dwFlags = SHCMBF_EMPTYBAR;
    info.nToolBarId = 112;  // no such resource anywhere
    ASSERT_TRUE(SHCreateMenuBar(&info));
    ASSERT_NE(info.hwndMB, nullptr);
    TBBUTTONINFOW button{};
    button.cbSize = sizeof button;
    button.dwMask = TBIF_BYINDEX | TBIF_LPARAM;
    EXPECT_EQ(SendMessageW(info.hwndMB, TB_GETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&button)), -1);
    EXPECT_EQ(SHEnableSoftkey(info.hwndMB, 1, TRUE, TRUE), E_FAIL);
    auto screen = pelmora::emu::window::screenSnapshot();
    EXPECT_EQ(screen["windows"].back()["kind"], "menu bar");
    EXPECT_EQ(screen["windows"].back()["softKeys"], nlohmann::json::array());
    info.dwFlags = 0;
    // Cleared so that the last check shows the failed call left it null, not that an old handle is
    // still there.
    info.hwndMB = nullptr;
    EXPECT_FALSE(SHCreateMenuBar(&info)) << "without the empty flag the resource is needed";
    EXPECT_EQ(info.hwndMB, nullptr);
}

TEST(StockObjects, EachKnownObjectHasItsOwnHandle) {
    TempHandheld device;
    std::vector<HGDIOBJ> seen;
    for (int object : {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH,
                       WHITE_PEN, BLACK_PEN, NULL_PEN, SYSTEM_FONT}) {
        HGDIOBJ handle = GetStockObject(object);
        EXPECT_NE(handle, nullptr) << object;
        EXPECT_EQ(GetStockObject(object), handle) << "the same object every time";
        // Compares with each handle seen so far, so two objects that share a handle fail whichever
        // comes first.
        for (HGDIOBJ earlier : seen) EXPECT_NE(earlier, handle) << object;
        seen.push_back(handle);
    }
    for (int unknown : {9, 12, -1}) {
        // Clears the error first, so the code read below must come from this very call.
        SetLastError(0);
        EXPECT_EQ(GetStockObject(unknown), nullptr) << unknown;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

TEST(PropertySheet, TheCallbackIsCalledOnlyWithItsFlag) {
    TempHandheld device;
    const struct {
        DWORD flags;
        std::vector<UINT> calls;
    } cases[] = {
        {0x2100, {PSCB_GETVERSION, PSCB_GETTITLE, PSCB_INITIALIZED}},
        {0x2000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        callbackMessages.clear();
        Sheet sheet(c.flags);
        // Starts at 99 so that the 1 checked at the end must have been stored by the call.
        std::atomic<INT_PTR> result{99};
        UiThread ui([&] { result = PropertySheetW(&sheet.header); });
        ASSERT_TRUE(settleOn(u"PropertySheet"));
        EXPECT_EQ(callbackMessages, c.calls);
        auto screen = pelmora::emu::window::screenSnapshot();
        // With the callback the title is emptied; without it the header's caption stays.
        EXPECT_EQ(screen["windows"].back()["text"], c.calls.empty() ? "Caption" : "");
        ASSERT_TRUE(input::closeSheet());
        ASSERT_TRUE(ui.finished());
        EXPECT_EQ(result.load(), 1);
    }
}

TEST(PropertySheet, ASheetWhoseFirstPageCannotBeMadeReturnsMinusOne) {
    TempHandheld device;
    Sheet sheet(0x2100);
    PROPSHEETPAGEW missing = sheet.record;
    missing.dwFlags = PSP_USETITLE;  // a template by number, in a module that has none
    missing.pszTemplate = MAKEINTRESOURCEW(102);
    missing.hInstance = nullptr;
    // Making the page handle succeeds even so; the absent template is noticed only when the sheet
    // has to create the page.
    HPROPSHEETPAGE pages[] = {CreatePropertySheetPageW(&missing)};
    ASSERT_NE(pages[0], nullptr);
    sheet.header.phpage = pages;
    EXPECT_EQ(PropertySheetW(&sheet.header), -1);
    EXPECT_EQ(FindWindowW(u"PropertySheet", nullptr), nullptr) << "no sheet is left behind";
    sheet.header.hwndParent = reinterpret_cast<HWND>(uintptr_t{0x7770});
    // The page is now a good one, which leaves the owner as the only reason to fail.
    sheet.header.phpage = &sheet.handle;
    EXPECT_EQ(PropertySheetW(&sheet.header), -1) << "an owner that is no window";
}
