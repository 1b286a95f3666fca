// Finding the devices in range: each answering device becomes an entry of the device table and
// a row of the Devices page's list while the search goes on.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Thread routine; `page` is the Devices page window. When the inquiry ends by itself, the same
// thread goes on to bind a lone device found (bindDevices in automatic mode). Returns 0.
DWORD WINAPI inquiryThread(LPVOID page);
