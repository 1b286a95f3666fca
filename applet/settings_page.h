// The Settings page (template 101): the radio, discoverable mode, the platform's incoming
// Bluetooth serial port, and the owner's name.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// The menu bar the page created last, or null.
extern HWND settingsMenuBar;

BOOL CALLBACK settingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// An empty menu bar; the previous one is destroyed first. The new bar, or null.
HWND createSettingsMenuBar(HWND page);
