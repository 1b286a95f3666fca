#include "selected_binding.h"

#include "applet/device_list.h"
#include "applet/device_store.h"
#include "applet/device_table.h"
#include "applet/message_boxes.h"
#include "applet/resource_ids.h"
#include "platform/controls.h"
#include "platform/kernel.h"

void deleteSelectedBinding(HWND page) {
    int sel = selectedRow(page);
    int entryIndex = entryOfRow(sel);
    if (entryIndex < 0) return;
    deleteStoredBinding(entryIndex);
    SendMessageW(GetDlgItem(page, IDC_DEVICE_LIST), LVM_DELETEITEM, (WPARAM)sel, 0);
    removeDeviceRow(sel);
}

int changeSelectedPort(HWND page, LPCWSTR portName) {
    int entryIndex = entryOfRow(selectedRow(page));
    if (entryIndex < 0) return 0;
    if (!moveBindingToPort(entryIndex, portName)) {
        showErrorMessage(page, IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(u"Drumveil: ERROR: Could not change COM port\r\n");
        return 0;
    }
    fillDeviceList(page, FILL_ALL_ROWS, 0);
    return 1;
}
