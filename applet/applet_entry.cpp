// The library entry routine and CPlApplet, the control panel's way into the applet.
#include <cstring>

#include "applet/applet_state.h"
#include "applet/property_sheet.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "applet/worker_threads.h"
#include "common/debug_lines.h"
#include "platform/control_panel.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "platform/winsock.h"

#define APPLET_ID_NAME u"Kastrovane"

DLL_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
    // Kept because the icon lookup and the port dialog need this module's handle, and CPlApplet
    // gets none from its host.
    if (reason == DLL_PROCESS_ATTACH) appletInstance = (HINSTANCE)module;
    return TRUE;
}

// The item's icon, name and description, from a resource library loaded for this message only.
static LONG newInquire(NEWCPLINFOW* info) {
    memset(info, 0, sizeof(*info));
    info->dwSize = sizeof(*info);
    HMODULE strings = LoadLibraryExW(RESOURCE_LIBRARY_NAME, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // On this path the host gets a zeroed structure with only its size set: no icon and no texts.
    if (strings == nullptr) {
        NKDbgPrintfW(DEBUG_RESOURCES_NOT_LOADED);
        return 0;
    }
    // The icon comes from the applet's own module, and LoadStringW copies the texts into info, so
    // strings can be freed before returning.
    info->hIcon = LoadIconW(appletInstance, MAKEINTRESOURCEW(IDI_APPLET));
    LoadStringW(strings, IDS_APPLET_NAME, info->szName, APPLET_NAME_CAPACITY);
    LoadStringW(strings, IDS_APPLET_DESCRIPTION, info->szInfo, APPLET_DESCRIPTION_CAPACITY);
    FreeLibrary(strings);
    return 0;
}

static LONG exitCleanup() {
    NKDbgPrintfW(DEBUG_QUITTING);
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    if (resourceLibrary) {
        FreeLibrary(resourceLibrary);
        resourceLibrary = nullptr;
    }
    endWorkerThreads();
    WSACleanup();
    // Winsock counts startups and each WSACleanup gives back one, so this pair gives back two.
    WSACleanup();
    return 1;
}

DLL_EXPORT LONG CPlApplet(HWND host, UINT message, LPARAM, LPARAM lParam2) {
    switch (message) {
        case CPL_INIT:
        case CPL_GETCOUNT:
        case CPL_STOP:
            // For CPL_INIT a nonzero answer lets the host go on; for CPL_GETCOUNT the same 1 is
            // the number of items.
            return 1;
        case CPL_DBLCLK:
            return CreatePropertySheet(host);
        case CPL_EXIT:
            return exitCleanup();
        case CPL_NEWINQUIRE:
            return newInquire((NEWCPLINFOW*)lParam2);
        case CPL_IDNAME:
            // sizeof counts the terminator: 10 letters and a null make 11 WCHARs, 22 bytes.
            memcpy((WCHAR*)lParam2, APPLET_ID_NAME, sizeof(APPLET_ID_NAME));
            return 0;
        default:
            return 1;
    }
}
