#include "binding_keys.h"

#include <cstring>

#include "platform/wide_runtime.h"
#include "store_paths.h"

int nextBindingKey(HKEY container, DWORD* index, WCHAR* name) {
    for (;;) {
        DWORD nameChars = BINDING_KEY_NAME_CHARS;
        LONG result = RegEnumKeyExW(container, *index, name, &nameChars, nullptr, nullptr,
                                    nullptr, nullptr);
        if (result == ERROR_SUCCESS) return 1;
        if (result != ERROR_MORE_DATA) return 0;
        (*index)++;
    }
}

void formatBindingKeyPath(const WCHAR* keyName, WCHAR* keyPath) {
    wsprintfW(keyPath, u"%s\\%s", STORE_DEVICE_KEY, keyName);
}

int readStoredPort(HKEY key, WCHAR* port) {
    memset(port, 0, STORED_PORT_CHARS * sizeof(WCHAR));
    DWORD bytes = (STORED_PORT_CHARS - 1) * sizeof(WCHAR);
    DWORD type = 0;
    return RegQueryValueExW(key, STORE_VALUE_PORT, nullptr, &type, (BYTE*)port, &bytes) ==
           ERROR_SUCCESS;
}

int readStoredDword(HKEY key, LPCWSTR name, DWORD* value) {
    DWORD bytes = sizeof(*value);
    DWORD type = 0;
    return RegQueryValueExW(key, name, nullptr, &type, (BYTE*)value, &bytes) == ERROR_SUCCESS &&
           bytes == sizeof(*value);
}
