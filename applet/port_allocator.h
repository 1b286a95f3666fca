// Chooses a COM port index 0-9 that the platform offers for Bluetooth serial ports and that
// nothing else claims, freshly from the registry at every call, less the indexes whose
// registration failed since the device table was last reset.
#pragma once

#include "common/port_index.h"
#include "platform/base.h"

// failedPorts[i] is 1 once a registration on COM index i failed; the table reset clears them.
// Each flag is one 32-bit word, read and written whole: the bind thread marks them while the
// page's thread asks for free ports.
extern volatile LONG failedPorts[COM_PORT_COUNT];
void markPortFailed(int index);
void clearFailedPorts();

// flags[i] is 1 when COM index i is free.
void scanFreePorts(int* flags);

// The highest free index, or -1 when none is free.
int findFreePort();
