// The PIN dialog (template 104): the user types the PIN of the device being paired.
#pragma once

#include "common/protected_pin.h"
#include "platform/base.h"
#include "platform/window.h"

// Ends the dialog with 0 once a PIN of 1 to 16 characters was accepted (typedPin holds it, and
// it is remembered as "LastPin"), with -1 on cancel.
BOOL CALLBACK pinDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The PIN accepted last, in the device's ANSI code page, and its length in bytes. It becomes
// the pairing PIN only once it authenticates; pairDevice wipes it after each try.
extern char typedPin[PIN_BUFFER_BYTES];
extern int typedPinLength;
