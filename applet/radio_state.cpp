#include "applet/radio_state.h"

#include "applet/owner_name.h"
#include "applet/radio_mode.h"
#include "applet/resource_ids.h"
#include "applet/settings_page.h"
#include "platform/winsock.h"

#define RADIO_OFF 0
#define RADIO_CONNECTABLE 1
#define RADIO_DISCOVERABLE 2

// A mode that cannot be read counts as off.
static DWORD currentRadioMode() {
    DWORD mode = RADIO_OFF;
    if (!readRadioMode(&mode)) return RADIO_OFF;
    return mode;
}

void setRadioPower(HWND page, int on) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    DWORD mode = currentRadioMode();
    if (on == 1 && mode == RADIO_OFF) setRadioMode(RADIO_CONNECTABLE);
    if (on == 0) {
        setRadioMode(RADIO_OFF);
        setBoxChecked(page, IDC_DISCOVERABLE, 0);
    }
    WSACleanup();
}

void setDiscoverable(HWND page, int on) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    setRadioMode(on == 1 ? RADIO_DISCOVERABLE : RADIO_CONNECTABLE);
    setBoxChecked(page, IDC_RADIO_ON, 1);
    WSACleanup();
}

void refreshRadioState(HWND page) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    DWORD mode = currentRadioMode();
    if (mode == RADIO_OFF) {
        setBoxChecked(page, IDC_RADIO_ON, 0);
        setBoxChecked(page, IDC_DISCOVERABLE, 0);
    } else if (mode == RADIO_DISCOVERABLE) {
        setBoxChecked(page, IDC_RADIO_ON, 1);
        setBoxChecked(page, IDC_DISCOVERABLE, 1);
    } else {
        setBoxChecked(page, IDC_RADIO_ON, 1);
    }
    showOwnerName(page);
    WSACleanup();
}
