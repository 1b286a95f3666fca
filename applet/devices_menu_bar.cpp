// The Devices page's menu bar and the state of its commands.
#include <cstring>

#include "applet/applet_state.h"
#include "applet/device_list.h"
#include "applet/device_table.h"
#include "applet/devices_page.h"
#include "applet/resource_ids.h"
#include "platform/controls.h"
#include "platform/shell.h"

HWND createDevicesMenuBar(HWND page) {
    // Exactly one bar shows, and devicesMenuBar and softKeyMenu name it.
    if (devicesMenuBar) DestroyWindow(devicesMenuBar);
    devicesMenuBar = nullptr;

    SHMENUBARINFO info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    info.hwndParent = page;
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = IDR_DEVICES_MENU;
    info.hInstRes = resourceLibrary;
    if (!SHCreateMenuBar(&info)) return nullptr;

    TBBUTTONINFO button;
    memset(&button, 0, sizeof(button));
    button.cbSize = sizeof(button);
    button.dwMask = TBIF_BYINDEX | TBIF_LPARAM;
    SendMessageW(info.hwndMB, TB_GETBUTTONINFO, 0, (LPARAM)&button);
    softKeyMenu = (HMENU)button.lParam;
    SHEnableSoftkey(info.hwndMB, BIND_SOFT_KEY, TRUE, FALSE);
    return info.hwndMB;
}

// The port of the entry row `row` shows, copied out under the table's guard; -1 for no row.
static int rowIsBound(int row) {
    DeviceTableLock lock;
    if (row < 0 || row >= deviceTable.rowCount) return -1;
    return deviceTable.entries[deviceTable.rows[row]].port[0] != 0;
}

void showDeviceCommands(HWND page) {
    if (readFlag(&bindBusy) == 0) {
        updateDeviceCommands(page);
        return;
    }
    // What the bind thread set when it started, on the bar that now shows.
    SHEnableSoftkey(devicesMenuBar, BIND_SOFT_KEY, TRUE, FALSE);
    EnableMenuItem(softKeyMenu, IDM_DELETE_BINDING, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(softKeyMenu, IDM_CHANGE_PORT, MF_BYCOMMAND | MF_GRAYED);
}

void updateDeviceCommands(HWND page) {
    int sel = selectedRow(page);
    if (readFlag(&bindBusy) != 0) return;
    int bound = rowIsBound(sel);
    int canBind = bound == 0;
    int canChange = bound == 1 && readFlag(&searchBusy) == 0;
    SHEnableSoftkey(devicesMenuBar, BIND_SOFT_KEY, TRUE, canBind);
    EnableMenuItem(softKeyMenu, IDM_BIND, MF_BYCOMMAND | (canBind ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(softKeyMenu, IDM_DELETE_BINDING,
                   MF_BYCOMMAND | (canChange ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(softKeyMenu, IDM_CHANGE_PORT,
                   MF_BYCOMMAND | (canChange ? MF_ENABLED : MF_GRAYED));
}
