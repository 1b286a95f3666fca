// The Devices page (template 102): the device list with its search, bind, delete and
// change-port commands, and the menu bar that carries them.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

BOOL CALLBACK devicesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// A new menu bar from menu 3037, the previous one destroyed first; sets softKeyMenu. The new
// bar, or null.
HWND createDevicesMenuBar(HWND page);
// Soft key 1 and the commands 3038, 3002 and 3003 from the selection; nothing while the bind
// thread runs.
void updateDeviceCommands(HWND page);
// The same on a bar just made, which starts from the menu resource; while the bind thread runs,
// the state that thread set.
void showDeviceCommands(HWND page);
