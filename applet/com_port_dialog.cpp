/*
 * Fills a combo box with the free COM ports and passes the chosen name to the Devices page as a
 * message. runComPortDialog opens the dialog, WM_INITDIALOG fills it, and OK or Cancel ends it. No
 * binding is changed here: that is left to the handler of WM_CHANGEPORT.
 */
#include "applet/com_port_dialog.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/dialog_items.h"
#include "applet/port_allocator.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "common/port_index.h"
#include "platform/resources.h"
#include "platform/wide_runtime.h"

static void initialisePortDialog(HWND dialog) {
    setItemString(dialog, IDOK, IDS_OK_BUTTON, MESSAGE_CAPACITY);
    setItemString(dialog, IDC_PORT_CANCEL, IDS_CANCEL_BUTTON, MESSAGE_CAPACITY);
    setItemString(dialog, IDC_PORT_PROMPT, IDS_PORT_DIALOG_PROMPT, MESSAGE_CAPACITY);
    setTitleString(dialog, IDS_PORT_DIALOG_TITLE, MESSAGE_CAPACITY);
    int flags[COM_PORT_COUNT];
    scanFreePorts(flags);
    HWND ports = GetDlgItem(dialog, IDC_PORT_LIST);
    for (int i = 0; i < COM_PORT_COUNT; i++) {
        if (flags[i] != 1) continue;
        WCHAR name[PORT_NAME_CHARS];
        formatPortName(i, name);
        SendMessageW(ports, CB_ADDSTRING, 0, (LPARAM)name);
    }
    // Preselects the first free port; with an empty list this selects nothing.
    SendMessageW(ports, CB_SETCURSEL, 0, 0);
}

BOOL CALLBACK comPortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        initialisePortDialog(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        WCHAR name[PORT_NAME_CHARS];
        name[0] = 0;
        GetWindowTextW(GetDlgItem(dialog, IDC_PORT_LIST), name, PORT_NAME_CHARS);
        // A choice that cannot be read (an empty list, a failed read) moves nothing: read as
        // a port it would be COM0, whatever was chosen.
        if (isComPortName(name)) SendMessageW(devicesPage, WM_CHANGEPORT, (WPARAM)name, 1);
        // SendMessageW returns only after the page has handled the message, so the name on this
        // stack stays valid throughout that handling.
        EndDialog(dialog, 0);
        return TRUE;
    }
    if (LOWORD(wParam) == IDC_PORT_CANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

void runComPortDialog(HWND page) {
    HRSRC found = FindResourceW(appletInstance, MAKEINTRESOURCEW(IDD_PORT_DIALOG), RT_DIALOG);
    if (found == nullptr) return;
    LPCDLGTEMPLATEW dialogTemplate = (LPCDLGTEMPLATEW)LoadResource(appletInstance, found);
    // The result is not used, because a confirmed choice has already gone to the page by message.
    DialogBoxIndirectParamW(appletInstance, dialogTemplate, page, comPortDialogProc, 0);
}
