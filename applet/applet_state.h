// State of the whole applet, one instance each in pelmoracpl.
#pragma once

#include "common/protected_pin.h"
#include "platform/base.h"
#include "platform/window.h"

// The applet's own module: source of its dialogs and icon.
extern HINSTANCE appletInstance;
// The loaded resource library: every string and the Devices page's menu. Null while not loaded.
extern HMODULE resourceLibrary;

// The Devices page window, while it exists.
extern HWND devicesPage;
// The Devices page's menu bar and the popup menu of its first button.
extern HWND devicesMenuBar;
extern HMENU softKeyMenu;

// The PIN that last authenticated a device, and that device: up to 16 narrow characters and a
// terminator; pairingPinLength is 0 while no PIN is known. The PIN belongs to pairingPinAddress
// alone: for every other device no PIN is known (pairingPinLengthFor).
extern char pairingPin[PIN_BUFFER_BYTES];
extern int pairingPinLength;
extern BT_ADDR pairingPinAddress;

// The length of the pairing PIN when it belongs to `address`, else 0.
int pairingPinLengthFor(BT_ADDR address);
// Makes `length` (1 to 16) bytes of `pin` the pairing PIN of `address`.
void setPairingPin(BT_ADDR address, const char* pin, int length);

// Shared by the page and the workers without locks: each flag is one 32-bit word, read and
// written whole.
//   searchBusy: an inquiry runs, or a pairing and the binding after it;
//   stopSearch: the running inquiry is to end after its current answer;
//   bindBusy:   the bind thread runs.
extern volatile LONG searchBusy;
extern volatile LONG stopSearch;
extern volatile LONG bindBusy;

LONG readFlag(volatile LONG* flag);
void writeFlag(volatile LONG* flag, LONG value);
