// Walking the binding keys of the device container.
#pragma once

#include "platform/base.h"
#include "platform/registry.h"

// Finds the binding key at enumeration index `*index` or after it whose name fits the
// BINDING_KEY_NAME_CHARS buffer `name`, skipping longer foreign names so that they never hide
// the bindings after them. On success `*index` is the index of the key found: the caller adds 1
// to move on, or keeps it after deleting that key. 0 when the enumeration ends or fails.
int nextBindingKey(HKEY container, DWORD* index, WCHAR* name);
