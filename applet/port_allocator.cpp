#include "port_allocator.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/platform_keys.h"
#include "common/port_index.h"
#include "common/store_paths.h"
#include "common/subkeys.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

// Every enumeration names its subkeys into this many characters.
#define SUBKEY_NAME_CHARS 50
#define SUPPORTED_PORTS_BYTES 256
#define SUPPORTED_PORTS_CHARS (SUPPORTED_PORTS_BYTES / 2)

volatile LONG failedPorts[COM_PORT_COUNT];

void markPortFailed(int index) {
    if (index >= 0 && index < COM_PORT_COUNT) writeFlag(&failedPorts[index], 1);
}

void clearFailedPorts() {
    for (int i = 0; i < COM_PORT_COUNT; i++) writeFlag(&failedPorts[i], 0);
}

// Reads a text value of at most `limitBytes` into a zeroed buffer of limitBytes / 2 + 1
// characters, so it always ends in a terminator.
static int readText(HKEY key, LPCWSTR name, WCHAR* text, DWORD limitBytes) {
    memset(text, 0, limitBytes + sizeof(WCHAR));
    DWORD bytes = limitBytes;
    DWORD type = 0;
    return RegQueryValueExW(key, name, nullptr, &type, (BYTE*)text, &bytes) == ERROR_SUCCESS;
}

static void takePort(int* flags, const WCHAR* portName) {
    if (isComPortName(portName)) flags[portIndexFromName(portName)] = 0;
}

// Every item "COM" plus one character offers the index of its fourth character. Items of
// another length (COM10 and above) or other names are passed over whole, so the rest of the
// list stays in step.
static void offerSupportedPorts(int* flags) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SERIAL_PORTS_KEY, 0, 0, &key) != ERROR_SUCCESS) return;
    WCHAR list[SUPPORTED_PORTS_CHARS + 1];
    if (readText(key, SERIAL_PORTS_VALUE_SUPPORTED, list, SUPPORTED_PORTS_BYTES)) {
        int at = 0;
        while (at < SUPPORTED_PORTS_CHARS && list[at] != 0) {
            int length = 0;
            while (at + length < SUPPORTED_PORTS_CHARS && list[at + length] != 0) length++;
            if (length == 4 && isComPortName(&list[at])) flags[portIndexFromName(&list[at])] = 1;
            at += length + 1;
        }
    }
    RegCloseKey(key);
}

// Takes the port named by `valueName` in every subkey of `path`.
static void takeSubkeyPorts(int* flags, LPCWSTR path, LPCWSTR valueName, DWORD limitBytes) {
    HKEY parent;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &parent) != ERROR_SUCCESS) return;
    DWORD index = 0;
    WCHAR keyName[SUBKEY_NAME_CHARS];
    while (nextSubkey(parent, &index, keyName, SUBKEY_NAME_CHARS)) {
        index++;
        HKEY key;
        if (RegOpenKeyExW(parent, keyName, 0, 0, &key) != ERROR_SUCCESS) continue;
        WCHAR port[PORT_VALUE_CHARS];
        if (readText(key, valueName, port, limitBytes)) takePort(flags, port);
        RegCloseKey(key);
    }
    RegCloseKey(parent);
}

static void takeGpsPort(int* flags) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, GPS_MULTIPLEXER_KEY, 0, 0, &key) != ERROR_SUCCESS)
        return;
    WCHAR port[PORT_VALUE_CHARS];
    if (readText(key, GPS_MULTIPLEXER_VALUE_PORT, port, PORT_VALUE_BYTES)) takePort(flags, port);
    RegCloseKey(key);
}

void scanFreePorts(int* flags) {
    int free[COM_PORT_COUNT];
    memset(free, 0, sizeof(free));
    offerSupportedPorts(free);
    takeSubkeyPorts(free, ACTIVE_DRIVERS_KEY, ACTIVE_DRIVER_VALUE_NAME, SHORT_PORT_VALUE_BYTES);
    takeSubkeyPorts(free, SERIAL_PORTS_KEY, SERIAL_PORT_VALUE_PORT, PORT_VALUE_BYTES);
    takeSubkeyPorts(free, STORE_DEVICE_KEY, STORE_VALUE_PORT, PORT_VALUE_BYTES);
    takeGpsPort(free);
    for (int i = 0; i < COM_PORT_COUNT; i++)
        if (readFlag(&failedPorts[i]) != 0) free[i] = 0;
    memcpy(flags, free, sizeof(free));
}

int findFreePort() {
    int flags[COM_PORT_COUNT];
    scanFreePorts(flags);
    for (int i = COM_PORT_COUNT - 1; i >= 0; i--)
        if (flags[i] == 1) return i;
    return -1;
}
