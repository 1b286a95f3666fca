// Turning a device into bound COM ports: pair, search its SPP services, and give each service
// without a port a free COM port, registered and stored.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Thread routine of the bind command: binds the device of the list's selection mark on the
// Devices page (devicesPage). Returns 0.
DWORD WINAPI bindThread(LPVOID unused);

// `fromSelection` 1: the device of the selection mark of `page`'s list; 0 (after an inquiry):
// the device of the only row, and nothing when the list holds another number of rows.
void bindDevices(HWND page, int fromSelection);
