#include "applet/applet_state.h"

HINSTANCE appletInstance = nullptr;
HMODULE resourceLibrary = nullptr;
