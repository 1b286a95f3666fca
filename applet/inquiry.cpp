#include "applet/inquiry.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/binding_workflow.h"
#include "applet/device_list.h"
#include "applet/device_table.h"
#include "applet/lookup_result.h"
#include "applet/radio_mode.h"
#include "applet/reporter.h"
#include "applet/resource_ids.h"
#include "common/address_forms.h"
#include "common/debug_lines.h"
#include "platform/bthutil.h"
#include "platform/kernel.h"
#include "platform/wide_runtime.h"
#include "platform/winsock.h"

// The error is taken before the message box, whose own calls may change it.
static void reportLookupError() {
    int error = WSAGetLastError();
    reportError(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
    NKDbgPrintfW(DEBUG_SOCKET_ERROR, error);
}

static int hasAddress(const WSAQUERYSETW* result) {
    return result->lpcsaBuffer != nullptr && result->lpcsaBuffer->RemoteAddr.lpSockaddr != nullptr;
}

// Fills `entry` for one answering device.
static void fillFoundEntry(DeviceEntry* entry, const WSAQUERYSETW* result) {
    memset(entry, 0, sizeof(*entry));
    const SOCKADDR_BTH* socketAddress = (const SOCKADDR_BTH*)result->lpcsaBuffer->RemoteAddr.lpSockaddr;
    entry->address = socketAddress->btAddr;
    formatAddressKey(entry->address, entry->addressKey);
    formatAddressText(entry->addressKey, entry->addressText);
    // Names longer than the work buffer are cut to it.
    WCHAR name[NAME_BUFFER_CHARS];
    wcsncpy(name, result->lpszServiceInstanceName, NAME_BUFFER_CHARS - 1);
    name[NAME_BUFFER_CHARS - 1] = 0;
    wcscpy(entry->name, name);
}

// Adds the entry, with a row unless another entry has its address. The row shown, or -1 for
// none; `*full` becomes 1 when the table had no room.
static int addFoundEntry(const DeviceEntry* entry, int* full) {
    DeviceTableLock lock;
    if (deviceTable.entryCount >= DEVICE_TABLE_ENTRIES) {
        *full = 1;
        return -1;
    }
    int index = deviceTable.entryCount;
    deviceTable.entries[index] = *entry;
    int row = -1;
    if (!isDuplicateAddress(index)) {
        row = deviceTable.rowCount;
        deviceTable.rows[deviceTable.rowCount++] = index;
    }
    // A duplicate stays in the table without a row.
    deviceTable.entryCount++;
    return row;
}

static void reportLeftOut(int leftOut) {
    if (leftOut > 0)
        NKDbgPrintfW(DEBUG_TABLE_FULL, leftOut);
}

DWORD WINAPI inquiryThread(LPVOID parameter) {
    HWND page = (HWND)parameter;
    reportTo(page);
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        int error = WSAGetLastError();
        reportError(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(DEBUG_WINSOCK_FAILED, error);
        return 0;
    }
    writeFlag(&searchBusy, 1);

    DWORD mode = BTH_CONNECTABLE;
    if (readRadioMode(&mode) && mode == BTH_POWER_OFF) {
        NKDbgPrintfW(DEBUG_RADIO_ON);
        setRadioMode(BTH_CONNECTABLE);
        Sleep(500);
    }

    WSAQUERYSETW query;
    memset(&query, 0, sizeof(query));
    query.dwSize = sizeof(query);
    query.dwNameSpace = NS_BTH;
    HANDLE lookup = nullptr;
    if (WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup) != 0) {
        reportLookupError();
        WSACleanup();
        writeFlag(&searchBusy, 0);
        return 0;
    }

    HCURSOR previousCursor = GetCursor();
    LookupResult result;
    DeviceEntry found;
    int leftOut = 0;
    while (!readFlag(&stopSearch)) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        memset(&result.query, 0, sizeof(result.query));
        result.query.dwSize = sizeof(result.query);
        result.query.dwNameSpace = NS_BTH;
        DWORD length = LOOKUP_BUFFER_BYTES;
        if (WSALookupServiceNextW(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &length,
                                  &result.query) != 0) {
            // Providers end a lookup with either code.
            int error = WSAGetLastError();
            if (error == WSA_E_NO_MORE || error == WSAENOMORE) break;
            reportLookupError();
            SetCursor(previousCursor);
            WSALookupServiceEnd(lookup);
            WSACleanup();
            writeFlag(&searchBusy, 0);
            reportLeftOut(leftOut);
            return 0;
        }
        // A nameless answer stores nothing; nor does one without an address.
        if (result.query.lpszServiceInstanceName == nullptr || !hasAddress(&result.query))
            continue;

        fillFoundEntry(&found, &result.query);
        // Further devices are left out while the table is full; the inquiry runs to its end
        // all the same, so that the lookup ends as usual.
        int full = 0;
        int row = addFoundEntry(&found, &full);
        if (full) leftOut++;
        if (row >= 0) fillDeviceList(page, FILL_ONE_ROW, row);
    }

    WSALookupServiceEnd(lookup);
    WSACleanup();
    writeFlag(&searchBusy, 0);
    SetCursor(previousCursor);
    reportLeftOut(leftOut);
    if (!readFlag(&stopSearch)) bindDevices(page, 0);
    return 0;
}
