// Turning a device into bound COM ports: pair, search its SPP services, and give each service
// without a port a free COM port, registered and stored.
#pragma once

#include "applet/found_services.h"
#include "platform/base.h"
#include "platform/window.h"

// Thread routine of the bind command: binds the device of the list's selection mark on the
// Devices page (devicesPage). Returns 0.
DWORD WINAPI bindThread(LPVOID unused);

// `fromSelection` 1: the device of the selection mark of `page`'s list; 0 (after an inquiry):
// the device of the only row, and nothing when the list holds another number of rows. The
// worker reports to `page`.
void bindDevices(HWND page, int fromSelection);

// Puts what the search of entry `searched` found into the table: the entry's sppFound, then
// each service that no bound entry stands for yet, the first into the searched entry (unless
// it is bound already) and each further one into a new entry with the searched entry's
// address. Services that find the table full are left out, and the debug output says so.
void placeFoundServices(int searched, const FoundServices* found);
