// Walking the binding keys of the device container.
#pragma once

#include "platform/base.h"
#include "platform/registry.h"

// Finds the binding key at enumeration index `*index` or after it whose name fits the
// BINDING_KEY_NAME_CHARS buffer `name`, skipping longer foreign names so that they never hide
// the bindings after them. On success `*index` is the index of the key found: the caller adds 1
// to move on, or keeps it after deleting that key. 0 when the enumeration ends or fails.
int nextBindingKey(HKEY container, DWORD* index, WCHAR* name);

// The full path below HKEY_LOCAL_MACHINE of binding key `keyName`: the container, a backslash
// and the name, into BINDING_KEY_PATH_CHARS characters.
void formatBindingKeyPath(const WCHAR* keyName, WCHAR* keyPath);

// The "Port" value of an open binding key: at most 50 bytes into `port` (STORED_PORT_CHARS
// characters), which always ends terminated. 1 when the value was read.
int readStoredPort(HKEY key, WCHAR* port);

// A DWORD value of an open binding key: 1 when it holds exactly four bytes. Anything shorter or
// longer counts as missing.
int readStoredDword(HKEY key, LPCWSTR name, DWORD* value);
