#include "applet/binding_workflow.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/device_list.h"
#include "applet/device_store.h"
#include "applet/device_table.h"
#include "applet/pairing.h"
#include "applet/port_allocator.h"
#include "applet/reporter.h"
#include "applet/resource_ids.h"
#include "applet/spp_search.h"
#include "common/debug_lines.h"
#include "common/port_index.h"
#include "common/port_record.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/wide_runtime.h"

// What the last search found. One pairing and binding runs at a time (searchBusy), and the
// buffer is too large for a worker's stack.
static FoundServices foundServices;

DWORD WINAPI bindThread(LPVOID) {
    writeFlag(&bindBusy, 1);
    // The page enables them again at its next list notification.
    SHEnableSoftkey(devicesMenuBar, BIND_SOFT_KEY, TRUE, FALSE);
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

// A service of the device that an entry with a port already stands for. Its binding key is
// named by the channel: a second entry for it would be bound again under the same key and
// leave the first port without one. Called under the table's guard.
static int isBoundService(BT_ADDR address, int channel) {
    for (int i = 0; i < deviceTable.entryCount; i++) {
        const DeviceEntry* entry = &deviceTable.entries[i];
        if (entry->address == address && entry->port[0] != 0 && entry->serverChannel == channel)
            return 1;
    }
    return 0;
}

// A new entry made from entry `from`, with its address forms and flag; -1 when the table is
// full. Called under the table's guard.
static int addServiceEntry(int from) {
    if (deviceTable.entryCount >= DEVICE_TABLE_ENTRIES) return -1;
    int added = deviceTable.entryCount++;
    const DeviceEntry* source = &deviceTable.entries[from];
    DeviceEntry* entry = &deviceTable.entries[added];
    entry->address = source->address;
    entry->sppFound = source->sppFound;
    memcpy(entry->addressText, source->addressText, sizeof(entry->addressText));
    memcpy(entry->addressKey, source->addressKey, sizeof(entry->addressKey));
    return added;
}

void placeFoundServices(int searched, const FoundServices* found) {
    if (searched < 0 || searched >= DEVICE_TABLE_ENTRIES) return;
    if (found->sppFound == SPP_NOT_SEARCHED) return;
    int leftOut = found->leftOut;
    {
        DeviceTableLock lock;
        deviceTable.entries[searched].sppFound = (BYTE)found->sppFound;
        // A searched entry that is bound already keeps its channel and name; the first service
        // then goes to a new entry too.
        int target = -1;
        for (int i = 0; i < found->count; i++) {
            const FoundService* service = &found->services[i];
            if (isBoundService(found->address, service->serverChannel)) continue;
            if (target < 0 && deviceTable.entries[searched].port[0] == 0) {
                target = searched;
            } else {
                int added = addServiceEntry(target < 0 ? searched : target);
                if (added < 0) {
                    leftOut++;
                    if (target < 0) target = searched;
                    continue;
                }
                target = added;
            }
            deviceTable.entries[target].serverChannel = service->serverChannel;
            if (service->name[0] != 0)
                memcpy(deviceTable.entries[target].name, service->name, sizeof(service->name));
        }
    }
    if (leftOut > 0)
        NKDbgPrintfW(DEBUG_TABLE_FULL, leftOut);
}

// Entry `index` when it is a service found by a search that has no port yet: copied out for
// its registration and binding key.
static int takeUnboundService(int index, ServiceBinding* binding) {
    DeviceTableLock lock;
    const DeviceEntry* entry = &deviceTable.entries[index];
    if (entry->sppFound != 1 || entry->port[0] != 0) return 0;
    memset(binding, 0, sizeof(*binding));
    binding->address = entry->address;
    memcpy(binding->addressKey, entry->addressKey, sizeof(binding->addressKey));
    binding->serverChannel = entry->serverChannel;
    memcpy(binding->name, entry->name, sizeof(binding->name));
    return 1;
}

// What came of binding entry `index`: its port handle, and its port name when it is bound.
static void recordBinding(int index, DWORD portHandle, const WCHAR* portName) {
    DeviceTableLock lock;
    deviceTable.entries[index].portHandle = portHandle;
    wcsncpy(deviceTable.entries[index].port, portName, PORT_NAME_CHARS - 1);
    deviceTable.entries[index].port[PORT_NAME_CHARS - 1] = 0;
}

void bindDevices(HWND page, int fromSelection) {
    reportTo(page);
    PORTEMUPortParams record;
    memset(&record, 0, sizeof(record));

    DeviceEntry device;
    int chosen = chooseDevice(page, fromSelection);
    if (chosen < 0 || !copyDeviceEntry(chosen, &device)) {
        // No selection to act on: nothing was paired, so the flag is not this call's.
        if (fromSelection) return;
        clearStatus();
        writeFlag(&searchBusy, 0);
        return;
    }

    if (!pairDevice(device.address, device.name)) {
        writeFlag(&searchBusy, 0);
        clearStatus();
        return;
    }
    searchSppServices(&device, &foundServices);
    placeFoundServices(chosen, &foundServices);

    int i = 0;
    while (i < deviceEntryCount()) {
        ServiceBinding binding;
        if (!takeUnboundService(i, &binding)) {
            i++;
            continue;
        }
        int portIndex = findFreePort();
        if (portIndex < 0) {
            reportError(IDS_NO_FREE_PORT, IDS_APPLET_DESCRIPTION);
            if (!fromSelection) showBoundEntries(page);
            break;
        }
        if (fromSelection)
            NKDbgPrintfW(DEBUG_REGISTERING,
                         (DWORD)((binding.address >> 32) & 0xFFFF),
                         (DWORD)(binding.address & 0xFFFFFFFF), portIndex, binding.serverChannel);

        record.channel = binding.serverChannel;
        record.device = binding.address;
        HANDLE handle = RegisterDevice(u"COM", (DWORD)portIndex, u"btd.dll", (DWORD_PTR)&record);
        binding.portIndex = portIndex;
        binding.portHandle = (DWORD)(UINT_PTR)handle;
        if (handle == nullptr) {
            // The allocator passes over this index until the next search; the same service
            // is tried again on the next free one.
            recordBinding(i, 0, u"");
            markPortFailed(portIndex);
            continue;
        }

        // The pairing PIN is stored only with the device it authenticated.
        int pinLength = pairingPinLengthFor(binding.address);
        if (!saveBinding(&binding, pairingPin, pinLength)) {
            // No port without its binding: nothing would name it to delete or move it.
            DeregisterDevice(handle);
            recordBinding(i, 0, u"");
            reportError(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
            NKDbgPrintfW(DEBUG_BINDING_NOT_SAVED);
            i++;
            continue;
        }
        WCHAR portName[PORT_NAME_CHARS];
        formatPortName(portIndex, portName);
        recordBinding(i, binding.portHandle, portName);
        if (!fromSelection) showBoundEntries(page);
        i++;
    }

    if (fromSelection) showBoundEntries(page);
    clearStatus();
    writeFlag(&searchBusy, 0);
}
