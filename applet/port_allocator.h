// Chooses a COM port index 0-9 that the platform offers for Bluetooth serial ports and that
// nothing else claims, freshly from the registry at every call.
#pragma once

#include "applet/device_table.h"

// flags[i] is 1 when COM index i is free.
void scanFreePorts(int* flags);

// The highest free index, or -1 when none is free.
int findFreePort();
