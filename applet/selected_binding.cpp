/*
 * Deletes the selected device's binding or moves it to another port. Both functions turn the
 * selected row into a device table entry through entryOfRow and do nothing when that gives a
 * negative index.
 */
#include "selected_binding.h"

#include "applet/applet_state.h"
#include "applet/device_list.h"
#include "applet/device_store.h"
#include "applet/device_table.h"
#include "applet/message_boxes.h"
#include "applet/resource_ids.h"
#include "common/debug_lines.h"
#include "platform/controls.h"
#include "platform/kernel.h"

void deleteSelectedBinding(HWND page) {
    int sel = selectedRow(page);
    int entryIndex = entryOfRow(sel);
    if (entryIndex < 0) return;
    deleteStoredBinding(entryIndex);
    // The list moves the later rows up by one, so removeDeviceRow must be given the same row to
    // keep entryOfRow matching what is shown.
    SendMessageW(GetDlgItem(page, IDC_DEVICE_LIST), LVM_DELETEITEM, (WPARAM)sel, 0);
    removeDeviceRow(sel);
}

// The selection is always that of the Devices page's list; `owner` only owns the message box.
int changeSelectedPort(HWND owner, LPCWSTR portName) {
    int entryIndex = entryOfRow(selectedRow(devicesPage));
    if (entryIndex < 0) return 0;
    if (!moveBindingToPort(entryIndex, portName)) {
        showErrorMessage(owner, IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(DEBUG_PORT_NOT_CHANGED);
        return 0;
    }
    // Reached only after the move succeeded; the refill makes the list show the new port.
    fillDeviceList(devicesPage, FILL_ALL_ROWS, 0);
    return 1;
}
