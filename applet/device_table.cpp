/*
 * Keeps devices in a fixed array of entries and, beside it, a list of rows holding entry indexes,
 * so a device can leave the display while its entry stays. The functions that touch the table hold
 * the guard only for their own duration, so a caller that needs two steps to agree must hold it
 * around both. That nesting works because the thread that owns a critical section may enter it
 * again.
 */
#include "device_table.h"

#include <cstring>

#include "platform/kernel.h"
#include "platform/wide_runtime.h"

DeviceTable deviceTable;

// Made on first use, by whichever thread comes first; C++ makes that one-time start safe.
static CRITICAL_SECTION* deviceTableGuard() {
    static CRITICAL_SECTION guard;
    static int ready = (InitializeCriticalSection(&guard), 1);
    (void)ready;
    return &guard;
}

void lockDeviceTable() { EnterCriticalSection(deviceTableGuard()); }

void unlockDeviceTable() { LeaveCriticalSection(deviceTableGuard()); }

void clearDeviceTable() {
    DeviceTableLock lock;
    memset(deviceTable.rows, 0, sizeof(deviceTable.rows));
    memset(deviceTable.entries, 0, sizeof(deviceTable.entries));
    deviceTable.entryCount = 0;
    deviceTable.rowCount = 0;
}

int appendDeviceEntry(const DeviceEntry* entry, int withRow) {
    DeviceTableLock lock;
    if (deviceTable.entryCount >= DEVICE_TABLE_ENTRIES) return -1;
    // Both limits are tested before anything is written, so a refused call never leaves an entry
    // without the row asked for.
    if (withRow && deviceTable.rowCount >= DEVICE_TABLE_ENTRIES) return -1;
    int index = deviceTable.entryCount;
    deviceTable.entries[index] = *entry;
    deviceTable.entryCount++;
    if (withRow) deviceTable.rows[deviceTable.rowCount++] = index;
    return index;
}

int deviceEntryCount() {
    DeviceTableLock lock;
    return deviceTable.entryCount;
}

int copyDeviceEntry(int index, DeviceEntry* entry) {
    DeviceTableLock lock;
    if (index < 0 || index >= deviceTable.entryCount) return 0;
    *entry = deviceTable.entries[index];
    entry->name[ENTRY_NAME_CHARS - 1] = 0;
    return 1;
}

int entryOfRow(int row) {
    DeviceTableLock lock;
    if (row < 0 || row >= deviceTable.rowCount) return -1;
    return deviceTable.rows[row];
}

int removeDeviceRow(int row) {
    DeviceTableLock lock;
    if (row < 0 || row >= deviceTable.rowCount) return 0;
    // With rows 4, 7, 9 and row 0 removed, the list becomes 7, 9; the third slot keeps its old 9
    // but now lies past rowCount.
    for (int i = row; i + 1 < deviceTable.rowCount; i++)
        deviceTable.rows[i] = deviceTable.rows[i + 1];
    deviceTable.rowCount--;
    return 1;
}

int isDuplicateAddress(int index) {
    // The bound is the array's size, not entryCount, because the inquiry asks about an entry it
    // has written at entryCount but not yet counted.
    if (index < 0 || index >= DEVICE_TABLE_ENTRIES) return 0;
    DeviceTableLock lock;
    for (int i = 0; i < deviceTable.entryCount; i++) {
        if (i == index) continue;
        if (wcscmp(deviceTable.entries[i].addressKey, deviceTable.entries[index].addressKey) == 0)
            return 1;
    }
    return 0;
}
