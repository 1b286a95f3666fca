#include "binding_keys.h"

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
