/*
 * Keeps the radio and its two check boxes in step. setRadioPower and setDiscoverable take a
 * requested state to the radio and adjust the other box to match, while refreshRadioState goes the
 * opposite way, from the radio's mode to the boxes. Each does its work between WSAStartup and
 * WSACleanup.
 */
#include "applet/radio_state.h"

#include "applet/dialog_items.h"
#include "applet/owner_name.h"
#include "applet/radio_mode.h"
#include "applet/resource_ids.h"
#include "platform/bthutil.h"
#include "platform/winsock.h"

// A mode that cannot be read counts as off.
static DWORD currentRadioMode() {
    DWORD mode = BTH_POWER_OFF;
    if (!readRadioMode(&mode)) return BTH_POWER_OFF;
    return mode;
}

void setRadioPower(HWND page, int on) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    DWORD mode = currentRadioMode();
    // Only a radio that is off is changed, so switching on does not turn a discoverable radio back
    // to connectable.
    if (on == 1 && mode == BTH_POWER_OFF) setRadioMode(BTH_CONNECTABLE);
    if (on == 0) {
        setRadioMode(BTH_POWER_OFF);
        setItemChecked(page, IDC_DISCOVERABLE, 0);
    }
    WSACleanup();
}

void setDiscoverable(HWND page, int on) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    setRadioMode(on == 1 ? BTH_DISCOVERABLE : BTH_CONNECTABLE);
    // Connectable and discoverable both mean that the radio is on.
    setItemChecked(page, IDC_RADIO_ON, 1);
    WSACleanup();
}

void refreshRadioState(HWND page) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    DWORD mode = currentRadioMode();
    if (mode == BTH_POWER_OFF) {
        setItemChecked(page, IDC_RADIO_ON, 0);
        setItemChecked(page, IDC_DISCOVERABLE, 0);
    } else if (mode == BTH_DISCOVERABLE) {
        setItemChecked(page, IDC_RADIO_ON, 1);
        setItemChecked(page, IDC_DISCOVERABLE, 1);
    } else {
        setItemChecked(page, IDC_RADIO_ON, 1);
    }
    showOwnerName(page);
    WSACleanup();
}
