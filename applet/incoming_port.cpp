#include "applet/incoming_port.h"

#include <cstring>

#include "applet/port_allocator.h"
#include "applet/resource_ids.h"
#include "applet/settings_page.h"
#include "applet/string_catalogue.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

#define INCOMING_KEY u"Software\\Microsoft\\Bluetooth\\Serial\\Ports\\Incoming"
#define PORT_VALUE_BYTES 20
#define PORT_TEXT_CHARS 10

// The port's caption and name labels, enabled while the port is on.
static void showPortLabels(HWND page, LPCWSTR text, int enabled) {
    SetDlgItemTextW(page, IDC_INCOMING_PORT_NAME, text);
    EnableWindow(GetDlgItem(page, IDC_INCOMING_PORT_CAPTION), enabled);
    EnableWindow(GetDlgItem(page, IDC_INCOMING_PORT_NAME), enabled);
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
    WCHAR off[CAPTION_CAPACITY];
    off[0] = 0;
    loadString(IDS_INCOMING_PORT_OFF, off, CAPTION_CAPACITY);
    // One spare character: a value without its terminator still ends.
    WCHAR port[PORT_VALUE_BYTES / sizeof(WCHAR) + 1];
    memset(port, 0, sizeof(port));
    HKEY key;
    int opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, INCOMING_KEY, 0, KEY_ALL_ACCESS, &key) ==
                 ERROR_SUCCESS;
    int read = 0;
    if (opened) {
        DWORD bytes = PORT_VALUE_BYTES;
        DWORD type = 0;
        read = RegQueryValueExW(key, u"Port", nullptr, &type, (BYTE*)port, &bytes) ==
               ERROR_SUCCESS;
    }
    if (read && port[0] != 0) {
        showPortLabels(page, port, TRUE);
        setBoxChecked(page, IDC_INCOMING_PORT, 1);
    } else {
        showPortLabels(page, off, FALSE);
        setBoxChecked(page, IDC_INCOMING_PORT, 0);
    }
    if (opened) RegCloseKey(key);
}

static int writeDword(HKEY key, LPCWSTR name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value)) ==
           ERROR_SUCCESS;
}

void enableIncomingPort(HWND page) {
    WCHAR failed[CAPTION_CAPACITY];
    failed[0] = 0;
    loadString(IDS_ERROR_CAPTION, failed, CAPTION_CAPACITY);
    int index = findFreePort();
    if (index == -1) {
        NKDbgPrintfW(u"ERROR: No Available COM Ports\r\n");
        WCHAR none[CAPTION_CAPACITY];
        none[0] = 0;
        loadString(IDS_NO_FREE_PORT_LABEL, none, CAPTION_CAPACITY);
        SetDlgItemTextW(page, IDC_INCOMING_PORT_NAME, none);
        setBoxChecked(page, IDC_INCOMING_PORT, 0);
        return;
    }
    WCHAR port[PORT_TEXT_CHARS];
    memset(port, 0, sizeof(port));
    wsprintfW(port, u"COM%d", index);

    HKEY key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, INCOMING_KEY, 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return;
    // Every value is written even after a failure; the failures are only collected.
    int written = 1;
    written &= writeDword(key, u"KeepDCD", 0);
    written &= writeDword(key, u"RemoteDCB", 0);
    written &= writeDword(key, u"Encryption", 0);
    written &= writeDword(key, u"Authentication", 1);
    written &= writeDword(key, u"Server", 1);
    written &= RegSetValueExW(key, u"Port", 0, REG_SZ, (const BYTE*)port,
                              (DWORD)((wcslen(port) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    if (!written) {
        NKDbgPrintfW(u"ERROR writing to registry\r\n");
        SetDlgItemTextW(page, IDC_INCOMING_PORT_NAME, failed);
    } else {
        showPortLabels(page, port, TRUE);
        showNotice(page);
    }
    RegCloseKey(key);
}

void disableIncomingPort(HWND page) {
    WCHAR off[CAPTION_CAPACITY];
    off[0] = 0;
    loadString(IDS_INCOMING_PORT_OFF, off, CAPTION_CAPACITY);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, INCOMING_KEY);
    showPortLabels(page, off, FALSE);
    showNotice(page);
}
