// The applet's operations on the device store: load every binding into the table, save a new
// binding, delete one, move one to another COM port. Registry and registered ports only: the
// list and the user are the callers' business.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

int loadBindings();
int saveBinding(int portIndex, int entryIndex);

// Deletes the binding key of entry `entryIndex` and removes its registered port. The entry and
// its row stay.
void deleteStoredBinding(int entryIndex);

// Moves the binding of entry `entryIndex` to `portName` ("COM" and one digit): the old port
// removed, the new one registered, the key rewritten. 1 when the entry now uses the new port;
// 0 otherwise: with the old port registered again when the new one was refused, else with the
// entry's port cleared.
int moveBindingToPort(int entryIndex, LPCWSTR portName);
