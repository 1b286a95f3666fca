// The Settings page's radio and discoverable boxes against the stack's radio mode.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// `on` 1 switches an off radio to connectable; 0 switches it off and unchecks the
// discoverable box.
void setRadioPower(HWND page, int on);
// `on` 1 makes the radio discoverable, 0 connectable; either way the radio box is checked.
void setDiscoverable(HWND page, int on);
// Both boxes from the mode the stack reports, then the owner's name.
void refreshRadioState(HWND page);
