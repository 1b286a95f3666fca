// The applet's single table of remote devices and their SPP services, and the row index that
// says which entries the device list shows.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

#define DEVICE_TABLE_ENTRIES 50
#define COM_PORT_COUNT 10
#define ENTRY_NAME_CHARS 512
#define ENTRY_KEY_CHARS 256
#define ENTRY_PORT_CHARS 20

#define FILL_ALL_ROWS 1
#define FILL_ONE_ROW 2

struct DeviceEntry {
    WCHAR name[ENTRY_NAME_CHARS];
    WCHAR addressKey[ENTRY_KEY_CHARS];
    WCHAR addressText[ENTRY_KEY_CHARS];
    WCHAR port[ENTRY_PORT_CHARS];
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
    int failedPorts[COM_PORT_COUNT];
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

// Appends a copy of `entry` and, when `withRow` is 1, a row showing it. Returns the new entry's
// index, or -1 when the table is full (nothing is written then).
int appendDeviceEntry(const DeviceEntry* entry, int withRow);

int resetDeviceTable(HWND page);
void addDeviceListColumns(HWND page);
void fillDeviceList(HWND page, int mode, int row);
int isDuplicateAddress(int index);
