// The applet's operations on the device store: load every binding into the table, save a new
// binding, delete one, move one to another COM port. Registry and registered ports only: the
// list and the user are the callers' business.
#pragma once

#include "applet/device_table.h"
#include "platform/base.h"
#include "platform/window.h"

// One SPP service of a device on its COM port: what a new binding key is made from.
struct ServiceBinding {
    BT_ADDR address;
    WCHAR addressKey[ENTRY_KEY_CHARS];
    int serverChannel;
    WCHAR name[ENTRY_NAME_CHARS];  // written whole
    int portIndex;
    DWORD portHandle;
};

int loadBindings();

// Creates (or opens) the key of `binding` and writes its values, with the PIN of `pinLength`
// bytes when that is not 0, "Port" last. 1 when the key and all its values were written; 0 at
// the first failure, the values before it staying: a key without "Port", which the next load
// removes.
int saveBinding(const ServiceBinding* binding, const char* pin, int pinLength);

// Deletes the binding key of entry `entryIndex` and removes its registered port. The entry and
// its row stay.
void deleteStoredBinding(int entryIndex);

// Moves the binding of entry `entryIndex` to `portName` ("COM" and one digit): the old port
// removed, the new one registered, the key rewritten. 1 when the entry now uses the new port;
// 0 otherwise: with the old port registered again when the new one was refused, else with the
// entry's port cleared.
int moveBindingToPort(int entryIndex, LPCWSTR portName);
