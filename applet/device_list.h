// The device list of the Devices page (list view 1011): its columns, its rows filled from the
// table, the selection mark, and the reset that refills the table from the store.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

#define FILL_ALL_ROWS 1
#define FILL_ONE_ROW 2

// Clears the table and the page's list, then loads the stored bindings back as entries and rows.
// Returns the new entry count. The list is filled by the caller afterwards.
int resetDeviceTable(HWND page);
void addDeviceListColumns(HWND page);
void fillDeviceList(HWND page, int mode, int row);

// The selection mark of the page's list; -1 when no row is selected.
int selectedRow(HWND page);
