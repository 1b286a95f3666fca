/*
 * Steps through subkeys, passing over names too long for the buffer.
 */
#include "subkeys.h"

int nextSubkey(HKEY parent, DWORD* index, WCHAR* name, DWORD nameChars) {
    for (;;) {
        // The call overwrites the count, so each try resets it.
        DWORD chars = nameChars;
        LONG result = RegEnumKeyExW(parent, *index, name, &chars, nullptr, nullptr, nullptr,
                                    nullptr);
        if (result == ERROR_SUCCESS) return 1;
        if (result != ERROR_MORE_DATA) return 0;
        (*index)++;
    }
}
