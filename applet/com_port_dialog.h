// The COM port dialog (template 110): the user picks the free port a binding moves to.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Sent by the dialog to devicesPage when the user confirms: wParam the chosen port name,
// lParam 1.
#define WM_CHANGEPORT (WM_USER + 3)

BOOL CALLBACK comPortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally over the page.
void runComPortDialog(HWND page);
