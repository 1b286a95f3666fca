/*
 * Opens the applet's two-page sheet and waits until the user closes it. CreatePropertySheet loads
 * the resource library first, because the refusal texts, the window class name and the tab titles
 * are strings from it. Policy and hardware are checked next, then a running instance is looked
 * for, and only after that are the owner window and the pages created. The pages' dialog templates
 * come from appletInstance instead, and propertySheetCallback answers the sheet while it starts.
 */
#include "applet/property_sheet.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/devices_page.h"
#include "applet/resource_ids.h"
#include "applet/settings_page.h"
#include "applet/startup_checks.h"
#include "applet/string_catalogue.h"
#include "common/debug_lines.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "platform/resources.h"

#define SHEET_VERSION 0x020E
#define NEW_SHEET_BUILD 23090
#define SHEET_FLAGS 0x2100
#define NEW_SHEET_FLAGS 0x6100

// Gives the sheet its version number and, for PSCB_GETTITLE, empties the title buffer that lParam
// points to, so the sheet gets no title text from here. Other messages get 0.
int CALLBACK propertySheetCallback(HWND, UINT message, LPARAM lParam) {
    if (message == PSCB_GETVERSION) return SHEET_VERSION;
    if (message == PSCB_GETTITLE) *(WCHAR*)lParam = 0;
    return 0;
}

// CreatePropertySheet passes the applet's description string as class name and searches for a
// running instance by that same string, so the two uses must stay identical.
ATOM registerOwnerClass(HINSTANCE instance, LPCWSTR className) {
    WNDCLASSW windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    // Not CPlApplet: window messages 5, 7, 8 and 100 would reach the control-panel handling.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = className;
    return RegisterClassW(&windowClass);
}

// A start-up refusal: text `textId` with caption 3004, over the host's window.
static int refuseOpening(HWND host, UINT textId) {
    WCHAR text[MESSAGE_CAPACITY];
    WCHAR caption[OPEN_CAPTION_CAPACITY];
    text[0] = 0;
    caption[0] = 0;
    // Both strings are copied into local buffers while the library is still loaded; it is released
    // only after the box has closed. The buffers start out empty, so a string that cannot be
    // loaded shows as blank.
    loadString(textId, text, MESSAGE_CAPACITY);
    loadString(IDS_ERROR_CAPTION, caption, OPEN_CAPTION_CAPACITY);
    MessageBoxW(host, text, caption, MB_SETFOREGROUND | MB_ICONWARNING);
    FreeLibrary(resourceLibrary);
    resourceLibrary = nullptr;
    return 0;
}

// The page only points at `title`, so the caller's buffer must stay unchanged until
// CreatePropertySheetPageW has returned.
static void fillPage(PROPSHEETPAGEW* page, int templateId, LPCWSTR title, DLGPROC procedure) {
    memset(page, 0, sizeof(*page));
    page->dwSize = sizeof(*page);
    page->dwFlags = PSP_USETITLE;
    page->hInstance = appletInstance;
    page->pszTemplate = MAKEINTRESOURCEW(templateId);
    page->pszTitle = title;
    page->pfnDlgProc = procedure;
}

// Build 23089 gets 0x2100, while 23090 and above get 0x6100, the same flags plus 0x4000. A failed
// version query counts as an older build.
static DWORD sheetFlags() {
    OSVERSIONINFOW version;
    memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version) && version.dwBuildNumber >= NEW_SHEET_BUILD) return NEW_SHEET_FLAGS;
    return SHEET_FLAGS;
}

int CreatePropertySheet(HWND host) {
    resourceLibrary = LoadLibraryExW(RESOURCE_LIBRARY_NAME, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (resourceLibrary == nullptr) {
        NKDbgPrintfW(DEBUG_RESOURCES_NOT_LOADED);
        return 0;
    }
    if (bluetoothDisabledByPolicy()) return refuseOpening(host, IDS_POLICY_DISABLED);
    if (!bluetoothHardwareAvailable()) return refuseOpening(host, IDS_NO_BLUETOOTH);

    WCHAR className[WINDOW_NAME_CAPACITY];
    WCHAR windowTitle[WINDOW_NAME_CAPACITY];
    className[0] = 0;
    windowTitle[0] = 0;
    loadString(IDS_APPLET_DESCRIPTION, className, WINDOW_NAME_CAPACITY);
    loadString(IDS_APPLET_NAME, windowTitle, WINDOW_NAME_CAPACITY);

    // Searched before this call creates its own window of the same class, which would otherwise be
    // found as the running instance.
    HWND running = FindWindowW(className, nullptr);
    if (running) {
        // The lowest bit brings the window's owned windows, the running sheet, to the front.
        SetForegroundWindow((HWND)((UINT_PTR)running | 1));
        return 0;
    }
    registerOwnerClass(appletInstance, className);
    // Created without WS_VISIBLE and not shown afterwards: it serves as the sheet's parent and as
    // the mark by which the next call recognises a running instance.
    HWND owner = CreateWindowExW(0, className, windowTitle, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, host, nullptr, appletInstance,
                                 nullptr);
    if (owner == nullptr) {
        NKDbgPrintfW(DEBUG_OWNER_WINDOW_FAILED);
        return 0;
    }

    WCHAR title[TAB_TITLE_CAPACITY];
    PROPSHEETPAGEW page;
    HPROPSHEETPAGE pages[2];
    title[0] = 0;
    loadString(IDS_DEVICES_TAB, title, TAB_TITLE_CAPACITY);
    fillPage(&page, IDD_DEVICES_PAGE, title, devicesPageProc);
    pages[0] = CreatePropertySheetPageW(&page);
    // The title buffer and the page structure are used again for the second page, which relies on
    // CreatePropertySheetPageW having made its own copy of the first.
    title[0] = 0;
    loadString(IDS_SETTINGS_TAB, title, TAB_TITLE_CAPACITY);
    fillPage(&page, IDD_SETTINGS_PAGE, title, settingsPageProc);
    pages[1] = CreatePropertySheetPageW(&page);
    // One page may exist without the other. No sheet has taken it over yet, so it has to be
    // destroyed here.
    if (pages[0] == nullptr || pages[1] == nullptr) {
        NKDbgPrintfW(DEBUG_SHEET_PAGE_FAILED);
        if (pages[0]) DestroyPropertySheetPage(pages[0]);
        if (pages[1]) DestroyPropertySheetPage(pages[1]);
        return 0;
    }

    PROPSHEETHEADERW header;
    memset(&header, 0, sizeof(header));
    header.dwSize = sizeof(header);
    header.dwFlags = sheetFlags();
    header.hwndParent = owner;
    header.hInstance = appletInstance;
    header.nPages = 2;
    header.nStartPage = 0;
    header.phpage = pages;
    header.pfnCallback = propertySheetCallback;
    // Returns once the sheet is closed, and -1 means that it could not be shown. A sheet that ran
    // destroys its pages itself, so the success path does not touch them again.
    if (PropertySheetW(&header) == -1) {
        NKDbgPrintfW(DEBUG_SHEET_FAILED);
        DestroyPropertySheetPage(pages[0]);
        DestroyPropertySheetPage(pages[1]);
        return 0;
    }
    return 1;
}
