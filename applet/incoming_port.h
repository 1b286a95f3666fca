// The platform's incoming Bluetooth serial port, as the Settings page switches and shows it:
// the key Software\Microsoft\Bluetooth\Serial\Ports\Incoming.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

void showIncomingPort(HWND page);
void enableIncomingPort(HWND page);
void disableIncomingPort(HWND page);
