/*
 * Reads the binding keys of the device store: it steps through them, builds their paths and
 * fetches or checks their values.
 */
#include "binding_keys.h"

#include <cstring>

#include "port_index.h"
#include "platform/wide_runtime.h"
#include "store_paths.h"
#include "subkeys.h"

int nextBindingKey(HKEY container, DWORD* index, WCHAR* name) {
    return nextSubkey(container, index, name, BINDING_KEY_NAME_CHARS);
}

void formatBindingKeyPath(const WCHAR* keyName, WCHAR* keyPath) {
    wsprintfW(keyPath, u"%s\\%s", STORE_DEVICE_KEY, keyName);
}

int readStoredPort(HKEY key, WCHAR* port) {
    // The read fills at most 25 of the 26 characters, so the last stays zero even when the stored
    // text has no terminator.
    memset(port, 0, PORT_VALUE_CHARS * sizeof(WCHAR));
    DWORD bytes = PORT_VALUE_BYTES;
    DWORD type = 0;
    return RegQueryValueExW(key, STORE_VALUE_PORT, nullptr, &type, (BYTE*)port, &bytes) ==
           ERROR_SUCCESS;
}

int readStoredDword(HKEY key, LPCWSTR name, DWORD* value) {
    DWORD bytes = sizeof(*value);
    DWORD type = 0;
    // A shorter value reads successfully but lowers `bytes`, so the size is compared too.
    return RegQueryValueExW(key, name, nullptr, &type, (BYTE*)value, &bytes) == ERROR_SUCCESS &&
           bytes == sizeof(*value);
}

static int hasValue(HKEY key, LPCWSTR name) {
    DWORD bytes = 0;
    // With no data buffer the query only tests presence.
    return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS;
}

int isWholeBinding(HKEY key) {
    return hasValue(key, STORE_VALUE_PORT) && hasValue(key, STORE_VALUE_SERVER_CHANNEL);
}
