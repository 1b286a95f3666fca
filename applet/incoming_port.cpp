/*
 * Shows, turns on and turns off the incoming serial port through a single registry key, whose port
 * value is the real state; the check box and the two labels only mirror it. Turning the port on
 * picks a free index, formats it as a port name and stores that with five numeric settings.
 * Turning it off deletes the key.
 */
#include "applet/incoming_port.h"

#include <cstring>

#include "applet/dialog_items.h"
#include "applet/platform_keys.h"
#include "applet/port_allocator.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "common/debug_lines.h"
#include "common/port_index.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

static void enablePortLabels(HWND page, int enabled) {
    EnableWindow(GetDlgItem(page, IDC_INCOMING_PORT_CAPTION), enabled);
    EnableWindow(GetDlgItem(page, IDC_INCOMING_PORT_NAME), enabled);
}

// The port's caption and name labels, enabled, with the port's name.
static void showPortOn(HWND page, LPCWSTR port) {
    SetDlgItemTextW(page, IDC_INCOMING_PORT_NAME, port);
    enablePortLabels(page, TRUE);
}

// The same labels, disabled, saying that the port is off.
static void showPortOff(HWND page) {
    setItemString(page, IDC_INCOMING_PORT_NAME, IDS_INCOMING_PORT_OFF, CAPTION_CAPACITY);
    enablePortLabels(page, FALSE);
}

static void showNotice(HWND page) {
    WCHAR text[MESSAGE_CAPACITY];
    WCHAR caption[NOTICE_CAPTION_CAPACITY];
    text[0] = 0;
    caption[0] = 0;
    loadString(IDS_NOTICE, text, MESSAGE_CAPACITY);
    loadString(IDS_NOTICE_CAPTION, caption, NOTICE_CAPTION_CAPACITY);
    MessageBoxW(page, text, caption, MB_SETFOREGROUND | MB_ICONINFORMATION);
}

void showIncomingPort(HWND page) {
    // Zero-filled past the value's bytes: a value without its terminator still ends.
    WCHAR port[PORT_VALUE_CHARS];
    memset(port, 0, sizeof(port));
    HKEY key;
    int opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, INCOMING_PORT_KEY, 0, KEY_ALL_ACCESS, &key) ==
                 ERROR_SUCCESS;
    int read = 0;
    if (opened) {
        // On input this is the buffer limit. A longer value makes the query fail instead of being
        // cut, and the port then shows as off.
        DWORD bytes = SHORT_PORT_VALUE_BYTES;
        DWORD type = 0;
        read = RegQueryValueExW(key, SERIAL_PORT_VALUE_PORT, nullptr, &type, (BYTE*)port,
                                &bytes) == ERROR_SUCCESS;
    }
    // A missing key, an unreadable value and an empty name all count as off.
    if (read && port[0] != 0) {
        showPortOn(page, port);
        setItemChecked(page, IDC_INCOMING_PORT, 1);
    } else {
        showPortOff(page);
        setItemChecked(page, IDC_INCOMING_PORT, 0);
    }
    if (opened) RegCloseKey(key);
}

static int writeDword(HKEY key, LPCWSTR name, DWORD value) {
    // The comparison gives exactly 0 or 1, which the caller relies on when it combines results
    // with a bitwise and.
    return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value)) ==
           ERROR_SUCCESS;
}

void enableIncomingPort(HWND page) {
    int index = findFreePort();
    if (index == -1) {
        NKDbgPrintfW(DEBUG_NO_FREE_PORT);
        setItemString(page, IDC_INCOMING_PORT_NAME, IDS_NO_FREE_PORT_LABEL, CAPTION_CAPACITY);
        // Without a free port nothing is stored, so the box is unchecked again to match the
        // registry.
        setItemChecked(page, IDC_INCOMING_PORT, 0);
        return;
    }
    WCHAR port[PORT_NAME_CHARS];
    memset(port, 0, sizeof(port));
    formatPortName(index, port);

    HKEY key;
    DWORD disposition = 0;
    // This call opens the key when it already exists, so enabling twice rewrites the same values
    // instead of failing.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, INCOMING_PORT_KEY, 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return;
    // Every value is written even after a failure; the failures are only collected.
    int written = 1;
    // One failure holds to the end: 1 & 1 & 0 & 1 is 0, whatever the later writes return.
    written &= writeDword(key, INCOMING_VALUE_KEEP_DCD, 0);
    written &= writeDword(key, INCOMING_VALUE_REMOTE_DCB, 0);
    written &= writeDword(key, INCOMING_VALUE_ENCRYPTION, 0);
    written &= writeDword(key, INCOMING_VALUE_AUTHENTICATION, 1);
    written &= writeDword(key, INCOMING_VALUE_SERVER, 1);
    // The size of a string value is in bytes and includes the terminator: a name of five
    // characters is stored as (5 + 1) * 2 = 12 bytes.
    written &= RegSetValueExW(key, SERIAL_PORT_VALUE_PORT, 0, REG_SZ, (const BYTE*)port,
                              (DWORD)((wcslen(port) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    if (!written) {
        NKDbgPrintfW(DEBUG_INCOMING_NOT_WRITTEN);
        setItemString(page, IDC_INCOMING_PORT_NAME, IDS_ERROR_CAPTION, CAPTION_CAPACITY);
    } else {
        showPortOn(page, port);
        // The box is modal, so the key stays open until the user closes it.
        showNotice(page);
    }
    RegCloseKey(key);
}

void disableIncomingPort(HWND page) {
    // The numeric settings go with the key, which is why enabling the port has to write the full
    // set each time.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, INCOMING_PORT_KEY);
    showPortOff(page);
    showNotice(page);
}
