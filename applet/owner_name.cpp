#include "applet/owner_name.h"

#include <cstring>

#include "applet/platform_keys.h"
#include "applet/resource_ids.h"
#include "platform/registry.h"

#define NAME_BYTES 256

// Reads "Name" of `path` into `name` (NAME_BYTES); 1 when read.
static int readName(HKEY root, LPCWSTR path, WCHAR* name) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, 0, &key) != ERROR_SUCCESS) return 0;
    DWORD bytes = NAME_BYTES;
    DWORD type = 0;
    int read = RegQueryValueExW(key, OWNER_VALUE_NAME, nullptr, &type, (BYTE*)name, &bytes) ==
               ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

void showOwnerName(HWND page) {
    // One spare character: a stored name without its terminator still ends.
    WCHAR name[NAME_BYTES / sizeof(WCHAR) + 1];
    memset(name, 0, sizeof(name));
    if (!readName(HKEY_CURRENT_USER, OWNER_KEY, name) || name[0] == 0) {
        memset(name, 0, sizeof(name));
        // Neither name readable: the label is left empty.
        if (!readName(HKEY_LOCAL_MACHINE, IDENT_KEY, name)) memset(name, 0, sizeof(name));
    }
    SetDlgItemTextW(page, IDC_OWNER_NAME, name);
}
