/*
 * Shows the device table in the page's list view. A fill reads the row count, then copies and
 * inserts one row after another. The guard is held for those reads, not while messages go to the
 * list, so the table may change between two rows.
 */
#include "device_list.h"

#include <cstring>

#include "applet/device_store.h"
#include "applet/device_table.h"
#include "applet/port_allocator.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "platform/controls.h"

int resetDeviceTable(HWND page) {
    clearFailedPorts();
    clearDeviceTable();
    SendMessageW(GetDlgItem(page, IDC_DEVICE_LIST), LVM_DELETEALLITEMS, 0, 0);
    // The table must be empty by now: loadBindings starts from the current entry count, and
    // returns it unchanged when the store cannot be opened.
    int entryCount = loadBindings();
    DeviceTableLock lock;
    deviceTable.entryCount = entryCount;
    return entryCount;
}

static void insertColumn(HWND list, int position, UINT header, int width) {
    WCHAR text[CAPTION_CAPACITY];
    // Leaves the heading blank if loadString writes nothing.
    text[0] = 0;
    loadString(header, text, CAPTION_CAPACITY);
    LVCOLUMNW column;
    memset(&column, 0, sizeof(column));
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_CENTER;
    column.cx = width;
    column.pszText = text;
    column.iSubItem = position;
    SendMessageW(list, LVM_INSERTCOLUMNW, (WPARAM)position, (LPARAM)&column);
}

void addDeviceListColumns(HWND page) {
    HWND list = GetDlgItem(page, IDC_DEVICE_LIST);
    insertColumn(list, 0, IDS_COLUMN_NAME, 180);
    insertColumn(list, 1, IDS_COLUMN_ADDRESS, 150);
    insertColumn(list, 2, IDS_COLUMN_PORT, 100);
}

// The texts of one row, copied out of the table so that the list is filled without the guard.
struct RowTexts {
    WCHAR name[ENTRY_NAME_CHARS];
    WCHAR addressText[ENTRY_KEY_CHARS];
    WCHAR port[PORT_NAME_CHARS];
};

// Row numbers go through deviceTable.rows: with rows holding 3 and 5, row 1 copies entry 5.
// Returns 0 for a row the table does not have.
static int copyRow(int row, RowTexts* texts) {
    DeviceTableLock lock;
    if (row < 0 || row >= deviceTable.rowCount) return 0;
    const DeviceEntry* entry = &deviceTable.entries[deviceTable.rows[row]];
    memcpy(texts->name, entry->name, sizeof(texts->name));
    memcpy(texts->addressText, entry->addressText, sizeof(texts->addressText));
    memcpy(texts->port, entry->port, sizeof(texts->port));
    texts->name[ENTRY_NAME_CHARS - 1] = 0;
    texts->addressText[ENTRY_KEY_CHARS - 1] = 0;
    texts->port[PORT_NAME_CHARS - 1] = 0;
    return 1;
}

static void insertRow(HWND list, int row) {
    RowTexts texts;
    if (!copyRow(row, &texts)) return;

    LVITEMW item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = row;
    item.state = 0;
    item.stateMask = LVIS_SELECTED;
    item.pszText = texts.name;
    SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);

    item.iSubItem = 1;
    item.pszText = texts.addressText;
    // LVM_SETITEMTEXTW takes the row from wParam and the column from iSubItem, so one structure
    // serves both remaining columns.
    SendMessageW(list, LVM_SETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
    item.iSubItem = 2;
    item.pszText = texts.port;
    SendMessageW(list, LVM_SETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
}

void fillDeviceList(HWND page, int mode, int row) {
    HWND list = GetDlgItem(page, IDC_DEVICE_LIST);
    if (mode != FILL_ALL_ROWS) {
        insertRow(list, row);
        return;
    }
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    int rowCount;
    {
        // The guard is released before the rows go in. bindThread fills the list from a worker,
        // where SendMessageW waits for the window's own thread; if that thread wanted the guard,
        // holding it here would block both.
        DeviceTableLock lock;
        rowCount = deviceTable.rowCount;
    }
    for (int i = 0; i < rowCount; i++) insertRow(list, i);
}

int selectedRow(HWND page) {
    return (int)SendMessageW(GetDlgItem(page, IDC_DEVICE_LIST), LVM_GETSELECTIONMARK, 0, 0);
}
