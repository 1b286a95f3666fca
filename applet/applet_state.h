// State of the whole applet, one instance each in pelmoracpl.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// The applet's own module: source of its dialogs and icon.
extern HINSTANCE appletInstance;
// The loaded resource library: every string and the Devices page's menu. Null while not loaded.
extern HMODULE resourceLibrary;

// The Devices page window, while it exists.
extern HWND devicesPage;

// The PIN that authenticated the device being bound: up to 16 narrow characters and a
// terminator; pairingPinLength is 0 while no PIN is known.
extern char pairingPin[17];
extern int pairingPinLength;
