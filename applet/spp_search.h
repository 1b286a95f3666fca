// Searching one device's services for Serial Port Profile services and their RFCOMM channels.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Searches the device of entry `index`, `page` owning the message boxes. The entry takes the
// first SPP service found; each further one gets an entry of its own, appended to the table.
// The caller reads sppFound, serverChannel and entryCount afterwards.
void searchSppServices(HWND page, int index);
