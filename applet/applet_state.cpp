/*
 * Holds the state that the page and the workers share, and changes the PIN, its length and its
 * device together in one setter.
 */
#include "applet/applet_state.h"

#include <cstring>

#include "common/protected_pin.h"
#include "platform/kernel.h"

HINSTANCE appletInstance = nullptr;
HMODULE resourceLibrary = nullptr;
HWND devicesPage = nullptr;
HWND devicesMenuBar = nullptr;
HMENU softKeyMenu = nullptr;
char pairingPin[PIN_BUFFER_BYTES];
int pairingPinLength = 0;
BT_ADDR pairingPinAddress = 0;

volatile LONG searchBusy = 0;
volatile LONG stopSearch = 0;
volatile LONG bindBusy = 0;

int pairingPinLengthFor(BT_ADDR address) {
    return address == pairingPinAddress ? pairingPinLength : 0;
}

void setPairingPin(BT_ADDR address, const char* pin, int length) {
    // A refused length leaves the earlier PIN and its device in force.
    if (length < 1 || length > PIN_MAX_LENGTH) return;
    wipePin(pairingPin, sizeof(pairingPin));
    memcpy(pairingPin, pin, (size_t)length);
    pairingPinLength = length;
    pairingPinAddress = address;
}

// Swapping 0 for 0 changes nothing, yet returns the flag's current value in one atomic step.
LONG readFlag(volatile LONG* flag) { return InterlockedCompareExchange(flag, 0, 0); }

void writeFlag(volatile LONG* flag, LONG value) { InterlockedExchange(flag, value); }
