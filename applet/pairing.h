// Pairing with a device before its services are searched: the remembered PINs first, then the
// PIN the user types in the PIN dialog.
#pragma once

#include "platform/base.h"

// Pairs with the device at `address`, shown by `name` in the status line; the dialog and the
// message boxes go to the page the worker reports to. Returns 1 when the workflow is to go on
// (a PIN authenticated, or the user cancelled the dialog) and 0 when it is to stop. Leaves
// searchBusy set whenever it set it; the caller clears it.
int pairDevice(BT_ADDR address, const WCHAR* name);
