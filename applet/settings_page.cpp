/*
 * Handles the Settings page's messages and keeps its menu bar. WM_INITDIALOG makes the bar, fills
 * in the captions, then shows the incoming port and the radio state; WM_ACTIVATE makes a new bar
 * and calls the same two refreshes again. Taps arrive as WM_COMMAND and go on to the radio and
 * incoming port functions. The bar's handle is shared through `settingsMenuBar`, which creation
 * and destruction both rely on.
 */
#include "applet/settings_page.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/dialog_items.h"
#include "applet/incoming_port.h"
#include "applet/page_layout.h"
#include "applet/radio_state.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "platform/shell.h"

HWND settingsMenuBar = nullptr;

// The handle is cleared after use, so a second call does nothing: WM_CANCELMODE may already have
// destroyed the bar when the next creation calls this again.
static void destroySettingsMenuBar() {
    if (settingsMenuBar) DestroyWindow(settingsMenuBar);
    settingsMenuBar = nullptr;
}

// The new handle is returned, not stored. A caller must assign it to `settingsMenuBar`, or the
// next call finds nothing to destroy and the old bar stays.
HWND createSettingsMenuBar(HWND page) {
    // Exactly one bar shows: the one made last.
    destroySettingsMenuBar();
    SHMENUBARINFO info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    info.hwndParent = page;
    info.dwFlags = SHCMBF_EMPTYBAR;
    info.nToolBarId = IDR_SETTINGS_MENU_BAR;
    info.hInstRes = appletInstance;
    if (!SHCreateMenuBar(&info)) return nullptr;
    return info.hwndMB;
}

static void initialiseSettingsPage(HWND page) {
    settingsMenuBar = createSettingsMenuBar(page);
    computeScaleFactors(IDD_SETTINGS_PAGE);
    setItemString(page, IDC_RADIO_ON, IDS_RADIO_ON, MESSAGE_CAPACITY);
    setItemString(page, IDC_DISCOVERABLE_LABEL, IDS_DISCOVERABLE_LABEL, MESSAGE_CAPACITY);
    setItemString(page, IDC_INCOMING_PORT_LABEL, IDS_INCOMING_PORT_LABEL, MESSAGE_CAPACITY);
    setItemString(page, IDC_INCOMING_PORT_CAPTION, IDS_INCOMING_PORT_CAPTION, MESSAGE_CAPACITY);
    setItemString(page, IDC_OWNER_NAME_CAPTION, IDS_OWNER_NAME_CAPTION, MESSAGE_CAPACITY);
    showIncomingPort(page);
    refreshRadioState(page);
}

// Switching on sets the power before discoverable mode and refreshes after both; switching off
// changes the power alone.
static void radioBoxTapped(HWND page) {
    if (isItemChecked(page, IDC_RADIO_ON)) {
        setRadioPower(page, 1);
        setDiscoverable(page, 1);
        refreshRadioState(page);
    } else {
        setRadioPower(page, 0);
    }
}

BOOL CALLBACK settingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            initialiseSettingsPage(page);
            // TRUE lets the dialog manager set the initial focus.
            return TRUE;
        case WM_ACTIVATE:
            settingsMenuBar = createSettingsMenuBar(page);
            showIncomingPort(page);
            refreshRadioState(page);
            return FALSE;
        // The page stays without a bar until the next WM_ACTIVATE makes one.
        case WM_CANCELMODE:
            destroySettingsMenuBar();
            return FALSE;
        case WM_SIZE:
        case WM_WININICHANGE:
            layoutPage(page, IDD_SETTINGS_PAGE);
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_RADIO_ON:
                    radioBoxTapped(page);
                    return TRUE;
                case IDC_DISCOVERABLE:
                    setDiscoverable(page, isItemChecked(page, IDC_DISCOVERABLE));
                    return TRUE;
                case IDC_INCOMING_PORT:
                    if (isItemChecked(page, IDC_INCOMING_PORT))
                        enableIncomingPort(page);
                    else
                        disableIncomingPort(page);
                    return FALSE;
            }
            return FALSE;
    }
    return FALSE;
}
