// Walking the binding keys of the device container.
#pragma once

#include "platform/base.h"
#include "platform/registry.h"

// nextSubkey (subkeys.h) over the binding keys of the device container, into the
// BINDING_KEY_NAME_CHARS buffer `name`: longer foreign names are skipped.
int nextBindingKey(HKEY container, DWORD* index, WCHAR* name);

// The full path below HKEY_LOCAL_MACHINE of binding key `keyName`: the container, a backslash
// and the name, into BINDING_KEY_PATH_CHARS characters.
void formatBindingKeyPath(const WCHAR* keyName, WCHAR* keyPath);

// The "Port" value of an open binding key: at most PORT_VALUE_BYTES into `port`
// (PORT_VALUE_CHARS characters), which always ends terminated. 1 when the value was read.
int readStoredPort(HKEY key, WCHAR* port);

// A DWORD value of an open binding key: 1 when it holds exactly four bytes. Anything shorter or
// longer counts as missing.
int readStoredDword(HKEY key, LPCWSTR name, DWORD* value);
