#include "device_store.h"

#include <cstring>

#include "applet/device_table.h"
#include "common/address_forms.h"
#include "common/binding_keys.h"
#include "common/debug_lines.h"
#include "common/port_index.h"
#include "common/port_record.h"
#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

#define BINDING_LOADED 1
#define BINDING_NOT_OPENED 0
#define BINDING_INCOMPLETE (-1)

// Fills `entry` from one binding key: BINDING_LOADED, or BINDING_NOT_OPENED, or
// BINDING_INCOMPLETE when the key lacks a value that every binding has (isWholeBinding).
static int loadBinding(HKEY container, const WCHAR* keyName, DeviceEntry* entry) {
    memset(entry, 0, sizeof(*entry));
    ULONGLONG address = 0;
    int nameChannel = 0;
    // A name that does not begin with hex digits scans nothing and keeps address 0.
    swscanf(keyName, u"%I64x(%d)", &address, &nameChannel);
    entry->address = address;
    wcsncpy(entry->addressKey, keyName, ADDRESS_KEY_LENGTH);
    formatAddressText(entry->addressKey, entry->addressText);

    HKEY key;
    if (RegOpenKeyExW(container, keyName, 0, 0, &key) != ERROR_SUCCESS) {
        memset(entry, 0, sizeof(*entry));
        return BINDING_NOT_OPENED;
    }
    if (!isWholeBinding(key)) {
        RegCloseKey(key);
        memset(entry, 0, sizeof(*entry));
        return BINDING_INCOMPLETE;
    }

    DWORD type = 0;
    DWORD bytes = sizeof(entry->name);
    if (RegQueryValueExW(key, STORE_VALUE_NAME, nullptr, &type, (BYTE*)entry->name, &bytes) !=
        ERROR_SUCCESS)
        entry->name[0] = 0;
    entry->name[ENTRY_NAME_CHARS - 1] = 0;

    WCHAR port[PORT_VALUE_CHARS];
    if (readStoredPort(key, port)) {
        // A foreign value longer than the field is cut to it.
        wcsncpy(entry->port, port, PORT_NAME_CHARS - 1);
        entry->port[PORT_NAME_CHARS - 1] = 0;
    }

    DWORD value = 0;
    if (readStoredDword(key, STORE_VALUE_PORT_HANDLE, &value)) entry->portHandle = value;
    // A save that stopped early left no channel value: the name still carries it, and delete
    // and change of port need it to find the key.
    if (readStoredDword(key, STORE_VALUE_SERVER_CHANNEL, &value))
        entry->serverChannel = (int)value;
    else
        entry->serverChannel = nameChannel;

    RegCloseKey(key);
    return BINDING_LOADED;
}

int loadBindings() {
    int entryCount = deviceEntryCount();
    HKEY container;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY, 0, 0, &container) != ERROR_SUCCESS)
        return entryCount;

    DeviceEntry entry;
    int leftOut = 0;
    DWORD index = 0;
    WCHAR keyName[BINDING_KEY_NAME_CHARS];
    while (nextBindingKey(container, &index, keyName)) {
        int loaded = loadBinding(container, keyName, &entry);
        // A save that was stopped left this key: no row is made of it. Once it is deleted,
        // the next key moves down to this index.
        if (loaded == BINDING_INCOMPLETE) {
            NKDbgPrintfW(DEBUG_PARTIAL_BINDING_REMOVED, keyName);
            if (RegDeleteKeyW(container, keyName) == ERROR_SUCCESS) continue;
        }
        index++;
        if (loaded != BINDING_LOADED) continue;
        int added = appendDeviceEntry(&entry, 1);
        if (added < 0)
            leftOut++;
        else
            entryCount = added + 1;
    }
    RegCloseKey(container);
    if (leftOut > 0)
        NKDbgPrintfW(DEBUG_BINDINGS_NOT_LOADED,
                     leftOut);
    return entryCount;
}

// Container path, a backslash, the address key text and "(%d)" of the channel.
static void formatKeyPath(const WCHAR* addressKey, int channel, WCHAR* keyPath) {
    WCHAR keyName[BINDING_KEY_NAME_CHARS];
    formatBindingKeyName(addressKey, channel, keyName);
    formatBindingKeyPath(keyName, keyPath);
}

static int writePin(HKEY key, const char* pin, int pinLength) {
    DATA_BLOB blob;
    if (!protectPin(pin, (DWORD)pinLength, &blob)) return 0;
    int written = RegSetValueExW(key, STORE_VALUE_PIN, 0, REG_BINARY, blob.pbData,
                                 blob.cbData) == ERROR_SUCCESS;
    LocalFree(blob.pbData);
    if (!written) return 0;
    DWORD length = (DWORD)pinLength;
    return RegSetValueExW(key, STORE_VALUE_PIN_LENGTH, 0, REG_DWORD, (const BYTE*)&length,
                          sizeof(length)) == ERROR_SUCCESS;
}

int saveBinding(const ServiceBinding* binding, const char* pin, int pinLength) {
    WCHAR portName[PORT_NAME_CHARS];
    formatPortName(binding->portIndex, portName);
    WCHAR keyPath[BINDING_KEY_PATH_CHARS];
    formatKeyPath(binding->addressKey, binding->serverChannel, keyPath);

    HKEY key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                        nullptr, &key, &disposition) != ERROR_SUCCESS)
        return 0;

    // Each value is a write of its own, and the process may end between any two. "Port" goes
    // last: until it is there, the key is incomplete to every reader, which removes it. A key
    // that was there before loses its "Port" first, so that no mix of old and new values
    // passes for a binding either.
    DWORD channel = (DWORD)binding->serverChannel;
    DWORD portHandle = binding->portHandle;
    LONG cleared = disposition == REG_OPENED_EXISTING_KEY
                       ? RegDeleteValueW(key, STORE_VALUE_PORT)
                       : ERROR_SUCCESS;
    int saved =
        (cleared == ERROR_SUCCESS || cleared == ERROR_FILE_NOT_FOUND) &&
        RegSetValueExW(key, STORE_VALUE_NAME, 0, REG_SZ, (const BYTE*)binding->name,
                       sizeof(binding->name)) == ERROR_SUCCESS &&
        (pinLength == 0 || writePin(key, pin, pinLength)) &&
        RegSetValueExW(key, STORE_VALUE_SERVER_CHANNEL, 0, REG_DWORD, (const BYTE*)&channel,
                       sizeof(channel)) == ERROR_SUCCESS &&
        RegSetValueExW(key, STORE_VALUE_PORT_HANDLE, 0, REG_DWORD, (const BYTE*)&portHandle,
                       sizeof(portHandle)) == ERROR_SUCCESS &&
        RegSetValueExW(key, STORE_VALUE_PORT, 0, REG_SZ, (const BYTE*)portName,
                       (DWORD)((wcslen(portName) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return saved ? 1 : 0;
}

void deleteStoredBinding(int entryIndex) {
    DeviceEntry entry;
    if (!copyDeviceEntry(entryIndex, &entry)) return;
    WCHAR keyName[BINDING_KEY_NAME_CHARS];
    formatBindingKeyName(entry.addressKey, entry.serverChannel, keyName);
    NKDbgPrintfW(DEBUG_DELETING_KEY, keyName);

    HKEY container;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY, 0, KEY_ALL_ACCESS, &container) ==
        ERROR_SUCCESS) {
        RegDeleteKeyW(container, keyName);
        RegCloseKey(container);
    }
    DeregisterDevice((HANDLE)(UINT_PTR)entry.portHandle);
}

static int portChangeFailed(int entryIndex) {
    DeviceTableLock lock;
    deviceTable.entries[entryIndex].port[0] = 0;
    return 0;
}

// When the new port is refused, the binding gets its old port back on its own index, with a
// fresh handle that is written back for a later delete or move; the row and the store name
// that port still. 0 when the old index is refused too.
static int registerOldPortAgain(int entryIndex, const DeviceEntry* entry) {
    if (entry->port[0] == 0) return 0;
    PORTEMUPortParams record;
    fillPortRecord(&record, entry->serverChannel, entry->address);
    HANDLE handle = RegisterDevice(u"COM", (DWORD)portIndexFromName(entry->port), u"btd.dll",
                                   (DWORD_PTR)&record);
    if (handle == nullptr) return 0;
    DWORD portHandle = (DWORD)(UINT_PTR)handle;
    {
        DeviceTableLock lock;
        deviceTable.entries[entryIndex].portHandle = portHandle;
    }
    WCHAR keyPath[BINDING_KEY_PATH_CHARS];
    formatKeyPath(entry->addressKey, entry->serverChannel, keyPath);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, 0, &key) == ERROR_SUCCESS) {
        RegSetValueExW(key, STORE_VALUE_PORT_HANDLE, 0, REG_DWORD, (const BYTE*)&portHandle,
                       sizeof(portHandle));
        RegCloseKey(key);
    }
    return 1;
}

int moveBindingToPort(int entryIndex, LPCWSTR portName) {
    DeviceEntry entry;
    if (!copyDeviceEntry(entryIndex, &entry)) return 0;
    int portIndex = portIndexFromName(portName);

    DeregisterDevice((HANDLE)(UINT_PTR)entry.portHandle);
    PORTEMUPortParams record;
    fillPortRecord(&record, entry.serverChannel, entry.address);
    HANDLE handle = RegisterDevice(u"COM", (DWORD)portIndex, u"btd.dll", (DWORD_PTR)&record);
    DWORD portHandle = (DWORD)(UINT_PTR)handle;
    {
        DeviceTableLock lock;
        deviceTable.entries[entryIndex].portHandle = portHandle;
    }
    if (handle == nullptr) {
        if (registerOldPortAgain(entryIndex, &entry)) return 0;
        return portChangeFailed(entryIndex);
    }

    WCHAR keyPath[BINDING_KEY_PATH_CHARS];
    formatKeyPath(entry.addressKey, entry.serverChannel, keyPath);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, 0, &key) != ERROR_SUCCESS)
        return portChangeFailed(entryIndex);

    DWORD channel = (DWORD)entry.serverChannel;
    int written =
        RegSetValueExW(key, STORE_VALUE_PORT, 0, REG_SZ, (const BYTE*)portName,
                       (DWORD)((wcslen(portName) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS &&
        RegSetValueExW(key, STORE_VALUE_PORT_HANDLE, 0, REG_DWORD, (const BYTE*)&portHandle,
                       sizeof(portHandle)) == ERROR_SUCCESS &&
        RegSetValueExW(key, STORE_VALUE_SERVER_CHANNEL, 0, REG_DWORD, (const BYTE*)&channel,
                       sizeof(channel)) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!written) return portChangeFailed(entryIndex);

    DeviceTableLock lock;
    wcsncpy(deviceTable.entries[entryIndex].port, portName, PORT_NAME_CHARS - 1);
    deviceTable.entries[entryIndex].port[PORT_NAME_CHARS - 1] = 0;
    return 1;
}
