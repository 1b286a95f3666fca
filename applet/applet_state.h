// State of the whole applet, one instance each in pelmoracpl.
#pragma once

#include "platform/base.h"

// The applet's own module: source of its dialogs and icon.
extern HINSTANCE appletInstance;
// The loaded resource library: every string and the Devices page's menu. Null while not loaded.
extern HMODULE resourceLibrary;
