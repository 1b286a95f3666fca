#include "applet/binding_workflow.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/device_list.h"
#include "applet/device_store.h"
#include "applet/device_table.h"
#include "applet/message_boxes.h"
#include "applet/pairing.h"
#include "applet/port_allocator.h"
#include "applet/resource_ids.h"
#include "applet/spp_search.h"
#include "applet/status_line.h"
#include "common/port_index.h"
#include "common/port_record.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/wide_runtime.h"

DWORD WINAPI bindThread(LPVOID) {
    writeFlag(&bindBusy, 1);
    // The page enables them again at its next list notification.
    SHEnableSoftkey(devicesMenuBar, 1, TRUE, FALSE);
    EnableMenuItem(softKeyMenu, IDM_DELETE_BINDING, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(softKeyMenu, IDM_CHANGE_PORT, MF_BYCOMMAND | MF_GRAYED);
    bindDevices(devicesPage, 1);
    writeFlag(&bindBusy, 0);
    return 0;
}

// The entry the workflow binds, or -1 when there is none.
static int chooseDevice(HWND page, int fromSelection) {
    if (fromSelection) return entryOfRow(selectedRow(page));
    DeviceTableLock lock;
    if (deviceTable.rowCount != 1) return -1;
    return deviceTable.rows[0];
}

// The list shows the bound entries alone, in entry order.
static void showBoundEntries(HWND page) {
    {
        DeviceTableLock lock;
        memset(deviceTable.rows, 0, sizeof(deviceTable.rows));
        deviceTable.rowCount = 0;
        for (int i = 0; i < deviceTable.entryCount; i++)
            if (deviceTable.entries[i].port[0] != 0) deviceTable.rows[deviceTable.rowCount++] = i;
    }
    fillDeviceList(page, FILL_ALL_ROWS, 0);
}

static int entryCount() {
    DeviceTableLock lock;
    return deviceTable.entryCount;
}

// A service found by the search that has no port yet. Copies what the registration needs.
static int needsPort(int index, BT_ADDR* address, int* channel) {
    DeviceTableLock lock;
    const DeviceEntry* entry = &deviceTable.entries[index];
    if (entry->sppFound != 1 || entry->port[0] != 0) return 0;
    *address = entry->address;
    *channel = entry->serverChannel;
    return 1;
}

void bindDevices(HWND page, int fromSelection) {
    PORTEMUPortParams record;
    memset(&record, 0, sizeof(record));

    int chosen = chooseDevice(page, fromSelection);
    if (chosen < 0) {
        // No selection to act on: nothing was paired, so the flag is not this call's.
        if (fromSelection) return;
        clearStatus(page);
        writeFlag(&searchBusy, 0);
        return;
    }

    if (!pairDevice(page, chosen)) {
        writeFlag(&searchBusy, 0);
        clearStatus(page);
        return;
    }
    searchSppServices(page, chosen);

    int i = 0;
    while (i < entryCount()) {
        BT_ADDR address;
        int channel;
        if (!needsPort(i, &address, &channel)) {
            i++;
            continue;
        }
        int portIndex = findFreePort();
        if (portIndex < 0) {
            showErrorMessage(page, IDS_NO_FREE_PORT, IDS_APPLET_DESCRIPTION);
            if (!fromSelection) showBoundEntries(page);
            break;
        }
        if (fromSelection)
            NKDbgPrintfW(u"Registering %X-%X on COM%d at channel %d\r\n",
                         (DWORD)((address >> 32) & 0xFFFF), (DWORD)(address & 0xFFFFFFFF),
                         portIndex, channel);

        record.channel = channel;
        record.device = address;
        HANDLE handle = RegisterDevice(u"COM", (DWORD)portIndex, u"btd.dll", (DWORD_PTR)&record);
        {
            DeviceTableLock lock;
            deviceTable.entries[i].portHandle = (DWORD)(UINT_PTR)handle;
            // The allocator passes over this index until the next search; the same service
            // is tried again on the next free one.
            if (handle == nullptr) deviceTable.failedPorts[portIndex] = 1;
        }
        if (handle == nullptr) continue;

        if (!saveBinding(portIndex, i)) {
            showErrorMessage(page, IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
            NKDbgPrintfW(u"Drumveil: ERROR: Could not write to the registry\r\n");
            i++;
            continue;
        }
        {
            DeviceTableLock lock;
            formatPortName(portIndex, deviceTable.entries[i].port);
        }
        if (!fromSelection) showBoundEntries(page);
        i++;
    }

    if (fromSelection) showBoundEntries(page);
    clearStatus(page);
    writeFlag(&searchBusy, 0);
}
