// The applet's operations on the device store: load every binding into the table, save a new
// binding, and delete or move the binding of the selected row.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

int loadBindings();
int saveBinding(int portIndex, int entryIndex);
void deleteSelectedBinding(HWND page);
int changeSelectedPort(HWND owner, LPCWSTR portName);
