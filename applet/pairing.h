// Pairing with a device before its services are searched: the remembered PINs first, then the
// PIN the user types in the PIN dialog.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Pairs with the device of entry `index`, `page` owning the dialog and message boxes. Returns 1
// when the workflow is to go on (a PIN authenticated, or the user cancelled the dialog) and 0
// when it is to stop. Leaves searchBusy set whenever it set it; the caller clears it.
int pairDevice(HWND page, int index);
