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

// Whether an open binding key holds both values a port is made from, "Port" and
// "ServerChannel", whatever their contents. The applet writes "Port" last, so a key it was
// stopped in while saving lacks it (and one of an older save may lack "ServerChannel"); readers
// remove such keys rather than show or restore them. 1 when the key is whole.
int isWholeBinding(HKEY key);
