// The COM port dialog (template 110): the user picks the free port a binding moves to.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

BOOL CALLBACK comPortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally over the page.
void runComPortDialog(HWND page);
