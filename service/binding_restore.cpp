#include "binding_restore.h"

#include <cstring>

#include "common/address_forms.h"
#include "common/binding_keys.h"
#include "common/debug_lines.h"
#include "common/port_index.h"
#include "common/port_record.h"
#include "common/store_paths.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

// Opens one binding key and registers its port; deletes the key when the port is refused, or
// when the key is incomplete. Returns 1 when the key is gone, so that the walk stays on its
// index.
static int restoreBinding(HKEY container, const WCHAR* keyName, PORTEMUPortParams* record) {
    WCHAR keyPath[BINDING_KEY_PATH_CHARS];
    formatBindingKeyPath(keyName, keyPath);

    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, 0, &key) != ERROR_SUCCESS) return 0;

    WCHAR port[PORT_VALUE_CHARS];
    int hasPort = readStoredPort(key, port);
    DWORD channel = 0;
    int hasChannel = readStoredDword(key, STORE_VALUE_SERVER_CHANNEL, &channel);
    // A save that was stopped left this key: no port is made of it, and the key goes. (A value
    // that is there but does not fit its buffer is foreign, not missing.)
    if ((!hasPort || !hasChannel) && !isWholeBinding(key)) {
        RegCloseKey(key);
        NKDbgPrintfW(DEBUG_PARTIAL_BINDING_REMOVED, keyName);
        return RegDeleteKeyW(container, keyName) == ERROR_SUCCESS ? 1 : 0;
    }
    if (!hasPort || !isComPortName(port)) {
        RegCloseKey(key);
        return 0;
    }

    // Each binding starts from a clean record, so that the RFCOMM UUID of a binding whose
    // channel is not four bytes is not handed on to the bindings after it.
    fillPortRecord(record, hasChannel ? (int)channel : 0, addressFromKeyName(keyName));
    if (!hasChannel) record->uuidService = rfcommProtocolUuid;

    HANDLE handle = RegisterDevice(u"COM", (DWORD)portIndexFromName(port), u"btd.dll",
                                   (DWORD_PTR)record);
    if (handle != nullptr) {
        DWORD portHandle = (DWORD)(UINT_PTR)handle;
        RegSetValueExW(key, STORE_VALUE_PORT_HANDLE, 0, REG_DWORD, (const BYTE*)&portHandle,
                       sizeof(portHandle));
        RegCloseKey(key);
        return 0;
    }
    RegCloseKey(key);
    return RegDeleteKeyW(container, keyName) == ERROR_SUCCESS ? 1 : 0;
}

void restoreBindings() {
    HKEY container;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY, 0, 0, &container) != ERROR_SUCCESS)
        return;

    PORTEMUPortParams record;
    memset(&record, 0, sizeof(record));

    DWORD index = 0;
    WCHAR keyName[BINDING_KEY_NAME_CHARS];
    while (nextBindingKey(container, &index, keyName)) {
        // A deleted key moves the next one down to this index.
        if (!restoreBinding(container, keyName, &record)) index++;
    }
    RegCloseKey(container);
}
