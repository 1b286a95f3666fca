// Walking the subkeys of an open registry key.
#pragma once

#include "platform/base.h"
#include "platform/registry.h"

// Finds the subkey of `parent` at enumeration index `*index` or after it whose name fits the
// buffer `name` of `nameChars` characters, skipping longer names so that they never hide the
// keys after them. On success `*index` is the index of the key found: the caller adds 1 to move
// on, or keeps it after deleting that key. 0 when the enumeration ends or fails.
int nextSubkey(HKEY parent, DWORD* index, WCHAR* name, DWORD nameChars);
