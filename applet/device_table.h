// The applet's single table of remote devices and their SPP services, and the row index that
// says which entries the device list shows. The table knows neither the store nor the list.
#pragma once

#include "common/port_index.h"
#include "platform/base.h"
#include "platform/window.h"

#define DEVICE_TABLE_ENTRIES 50
#define ENTRY_NAME_CHARS 512
#define ENTRY_KEY_CHARS 256
// Device names and service names pass through work buffers of this many characters on their
// way into an entry's name.
#define NAME_BUFFER_CHARS 256

struct DeviceEntry {
    WCHAR name[ENTRY_NAME_CHARS];
    WCHAR addressKey[ENTRY_KEY_CHARS];
    WCHAR addressText[ENTRY_KEY_CHARS];
    WCHAR port[PORT_NAME_CHARS];
    BYTE sppFound;
    BT_ADDR address;
    DWORD portHandle;
    int serverChannel;
};

struct DeviceTable {
    DeviceEntry entries[DEVICE_TABLE_ENTRIES];
    int entryCount;
    int rows[DEVICE_TABLE_ENTRIES];
    int rowCount;
};

extern DeviceTable deviceTable;

// The table is shared by the page's thread and the workers. The guard is held only while the
// table is read or written, never while a message goes to a window of another thread, so that
// no thread can block the page while the page waits for the table.
void lockDeviceTable();
void unlockDeviceTable();

struct DeviceTableLock {
    DeviceTableLock() { lockDeviceTable(); }
    ~DeviceTableLock() { unlockDeviceTable(); }
    DeviceTableLock(const DeviceTableLock&) = delete;
    DeviceTableLock& operator=(const DeviceTableLock&) = delete;
};

// Clears the rows and every entry.
void clearDeviceTable();

// Appends a copy of `entry` and, when `withRow` is 1, a row showing it. Returns the new entry's
// index, or -1 when the table is full (nothing is written then).
int appendDeviceEntry(const DeviceEntry* entry, int withRow);

// The number of entries.
int deviceEntryCount();

// A copy of entry `index`, taken under the guard so that no worker's write is seen half done;
// its name always ends terminated. 0 when the table holds no such entry.
int copyDeviceEntry(int index, DeviceEntry* entry);

// The entry that row `row` shows, or -1 when there is no such row.
int entryOfRow(int row);

// Takes row `row` out and moves every later row up by one; the entry stays. 0 when there is no
// such row.
int removeDeviceRow(int row);

int isDuplicateAddress(int index);
