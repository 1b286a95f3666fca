#include "applet/applet_state.h"

HINSTANCE appletInstance = nullptr;
HMODULE resourceLibrary = nullptr;
HWND devicesPage = nullptr;
char pairingPin[17];
int pairingPinLength = 0;
