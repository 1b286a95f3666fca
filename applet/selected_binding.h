// The store operations on the binding of the row selected in the Devices page's list.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Deletes the selected row's binding and takes the row out of the table and the list.
void deleteSelectedBinding(HWND page);

// Moves the selected row's binding to `portName` and refills the list. 1 on success; 0 when no
// row is selected (silently) or when the move failed (the user has been told).
int changeSelectedPort(HWND owner, LPCWSTR portName);
