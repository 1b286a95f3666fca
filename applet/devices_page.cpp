/*
 * Runs the Devices page: its dialog procedure sets the page up, rebuilds or removes the menu bar
 * as the page gains or loses activity, and routes commands. Searching and binding go to threads of
 * their own, while deleting a binding and changing a port are called directly. The stopSearch flag
 * ties the two threads together: a search clears it and a bind sets it. A chosen port name arrives
 * as a WM_CHANGEPORT message.
 */
#include "applet/devices_page.h"

#include "applet/applet_state.h"
#include "applet/com_port_dialog.h"
#include "applet/device_list.h"
#include "applet/dialog_items.h"
#include "applet/message_boxes.h"
#include "applet/page_layout.h"
#include "applet/port_allocator.h"
#include "applet/resource_ids.h"
#include "applet/selected_binding.h"
#include "applet/string_catalogue.h"
#include "applet/worker_threads.h"
#include "common/debug_lines.h"
#include "common/port_index.h"
#include "platform/kernel.h"
#include "platform/wide_runtime.h"

static void initialiseDevicesPage(HWND page) {
    devicesMenuBar = createDevicesMenuBar(page);
    // Needed before the first layout: layoutPage multiplies by these factors, and they are zero
    // until now.
    computeScaleFactors(IDD_DEVICES_PAGE);
    setItemString(page, IDC_SEARCH_BUTTON, IDS_SEARCH_BUTTON, MESSAGE_CAPACITY);
    resetDeviceTable(page);
    addDeviceListColumns(page);
    fillDeviceList(page, FILL_ALL_ROWS, 0);
    devicesPage = page;
}

static void search(HWND page) {
    if (!searchMayStart()) return;
    resetDeviceTable(page);
    fillDeviceList(page, FILL_ALL_ROWS, 0);
    // Cleared before the thread starts, because the inquiry tests the flag ahead of its first
    // lookup; a 1 left by an earlier bind would end the search at once.
    writeFlag(&stopSearch, 0);
    startInquiryThread(page);
}

static void bind() {
    if (!bindMayStart()) return;
    // A running inquiry leaves its loop at the next test of this flag, and the same flag keeps it
    // from going on to bindDevices by itself.
    writeFlag(&stopSearch, 1);
    startBindThread();
}

static void changePort(HWND page) {
    if (findFreePort() == -1) {
        showErrorMessage(page, IDS_NO_FREE_PORT, IDS_APPLET_DESCRIPTION);
        return;
    }
    devicesPage = page;
    runComPortDialog(page);
}

static void runCommand(HWND page, int command) {
    if (command == IDC_SEARCH_BUTTON || command == IDM_SEARCH) {
        search(page);
        return;
    }
    if (command != IDM_DELETE_BINDING && command != IDM_CHANGE_PORT && command != IDM_BIND) return;
    // Search is handled above this test because it needs no selection; the other three commands
    // act on the selected row.
    if (selectedRow(page) == -1) return;
    if (command == IDM_DELETE_BINDING) deleteSelectedBinding(page);
    if (command == IDM_CHANGE_PORT) changePort(page);
    if (command == IDM_BIND) bind();
}

static void portChosen(HWND page, WPARAM wParam, LPARAM lParam) {
    if (LOWORD(lParam) != 1) return;
    WCHAR port[PORT_NAME_CHARS];
    // wParam is a pointer, so the sender's string must stay valid until this copy is made. wcsncpy
    // adds no terminator when the name fills the count, hence the one set by hand.
    wcsncpy(port, (const WCHAR*)wParam, PORT_NAME_CHARS - 1);
    port[PORT_NAME_CHARS - 1] = 0;
    if (changeSelectedPort(page, port)) return;
    showErrorMessage(page, IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
    NKDbgPrintfW(DEBUG_PAGE_PORT_NOT_CHANGED);
}

BOOL CALLBACK devicesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            initialiseDevicesPage(page);
            return TRUE;
        case WM_ACTIVATE:
            devicesMenuBar = createDevicesMenuBar(page);
            showDeviceCommands(page);
            return FALSE;
        case WM_CANCELMODE:
            if (devicesMenuBar) DestroyWindow(devicesMenuBar);
            // Cleared together with the window, so that the next createDevicesMenuBar does not
            // destroy a handle that is already gone.
            devicesMenuBar = nullptr;
            return FALSE;
        case WM_SIZE:
        case WM_WININICHANGE:
            layoutPage(page, IDD_DEVICES_PAGE);
            return FALSE;
        case WM_NOTIFY:
            updateDeviceCommands(page);
            return FALSE;
        case WM_COMMAND:
            runCommand(page, LOWORD(wParam));
            return FALSE;
        case WM_CHANGEPORT:
            portChosen(page, wParam, lParam);
            return FALSE;
    }
    return FALSE;
}
