/*
 * Places the controls of both pages by multiplying fixed layout units by a horizontal and a
 * vertical factor and adding the origin of the client area. computeScaleFactors has to run for a
 * page before layoutPage does, since with zero factors the offsets and margins vanish. Later
 * layouts measure the client area afresh but reuse the stored factors.
 */
#include "page_layout.h"

#include <cstring>

#include "applet/resource_ids.h"
#include "platform/controls.h"

PageScale devicesPageScale;
PageScale settingsPageScale;

static double doubleFromBits(unsigned long long bits) {
    double value;
    // Copying the bytes is the well-defined way to read an integer's bits as a double, and it
    // involves no decimal conversion.
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// The factors are products with these constants, not quotients, so that every figure comes
// out the same on every build.
static const double oneOver240 = doubleFromBits(0x3F71111111111111ull);
static const double oneOver320 = doubleFromBits(0x3F6999999999999Aull);

static PageScale* scaleOf(int pageTemplate) {
    // Any template other than IDD_DEVICES_PAGE gets the Settings pair, the same split that
    // layoutPage makes.
    return pageTemplate == IDD_DEVICES_PAGE ? &devicesPageScale : &settingsPageScale;
}

void computeScaleFactors(int pageTemplate) {
    PageScale* scale = scaleOf(pageTemplate);
    double screenWidth = (double)GetSystemMetrics(SM_CXSCREEN);
    double screenHeight = (double)GetSystemMetrics(SM_CYSCREEN);
    // The longer side is measured against 320 and the shorter against 240, so 640 x 480 and 480 x
    // 640 both give factors of about 2. A square screen takes the second branch: 240 x 240 gives
    // about 1 and 0.75.
    if (screenWidth > screenHeight) {
        scale->scaleX = screenWidth * oneOver320;
        scale->scaleY = screenHeight * oneOver240;
    } else {
        scale->scaleX = screenWidth * oneOver240;
        scale->scaleY = screenHeight * oneOver320;
    }
}

// Each of the four values is truncated toward zero on its own.
static void place(HWND page, int id, double x, double y, double width, double height) {
    MoveWindow(GetDlgItem(page, id), (int)x, (int)y, (int)width, (int)height, FALSE);
}

static void layoutDevicesPage(HWND page, const PageScale* s, double L, double T, double W,
                              double H, double half) {
    // With both factors 1 and a client area of 240 x 268 at the origin, the list starts at 5, 59
    // and is 230 wide and 268 - 54 - 10 = 204 high, so it ends 5 pixels above the bottom.
    place(page, IDC_DEVICE_LIST, 5 * s->scaleX + L, 59 * s->scaleY + T, W - 10 * s->scaleX,
          (H - 54 * s->scaleY) - 10 * s->scaleX);
    place(page, IDC_SEARCH_BUTTON, half - 60 * s->scaleX, 26 * s->scaleY + T, 130 * s->scaleX,
          30 * s->scaleY);
    place(page, IDC_STATUS_LINE, 5 * s->scaleX + L, T + s->scaleY, W - 10 * s->scaleX,
          24 * s->scaleY);

    double listWidth = W - 10 * s->scaleX;
    // The shares add up to 0.9674, which leaves part of the list's width free. A width of 230
    // gives columns of 96, 80 and 46, or 222 in all.
    const double shares[3] = {0.4186, 0.3488, 0.2};
    HWND list = GetDlgItem(page, IDC_DEVICE_LIST);
    for (int column = 0; column < 3; column++) {
        int width = (int)(listWidth * shares[column]);
        SendMessageW(list, LVM_SETCOLUMNWIDTH, (WPARAM)column, (LPARAM)MAKELONG(width, 0));
    }
}

static void layoutSettingsPage(HWND page, const PageScale* s, double L, double T, double W,
                               double half) {
    place(page, IDC_RADIO_ON, 5 * s->scaleX + L, 5 * s->scaleY + T, W - 10 * s->scaleX,
          30 * s->scaleY);
    place(page, IDC_DISCOVERABLE, L + 25 * s->scaleX, 35 * s->scaleY + T, 25 * s->scaleX,
          30 * s->scaleY);
    // The width is what remains to the right of the label's own left edge: at factor 1 and origin
    // 0, a page 240 wide leaves 240 - 50 = 190.
    place(page, IDC_DISCOVERABLE_LABEL, 50 * s->scaleX + L, 40 * s->scaleY + T,
          W - (50 * s->scaleX + L), 30 * s->scaleY);
    place(page, IDC_INCOMING_PORT, 5 * s->scaleX + L, 75 * s->scaleY + T, 25 * s->scaleX,
          30 * s->scaleY);
    place(page, IDC_INCOMING_PORT_LABEL, 30 * s->scaleX + L, 80 * s->scaleY + T,
          W - (30 * s->scaleX + L), 40 * s->scaleY);
    // From here on captions fill the left half and values the right. With half at 120 and factor
    // 1, a caption covers 5 to 115, which leaves a gap of 5 before the value.
    place(page, IDC_INCOMING_PORT_CAPTION, 5 * s->scaleX + L, 120 * s->scaleY + T,
          half - 10 * s->scaleX, 15 * s->scaleY);
    place(page, IDC_INCOMING_PORT_NAME, half, 120 * s->scaleY + T, half - 10 * s->scaleX,
          15 * s->scaleY);
    place(page, IDC_OWNER_NAME_CAPTION, 5 * s->scaleX + L, 135 * s->scaleY + T,
          half - 10 * s->scaleX, 15 * s->scaleY);
    place(page, IDC_OWNER_NAME, half, 135 * s->scaleY + T, half - 10 * s->scaleX,
          15 * s->scaleY);
}

void layoutPage(HWND page, int pageTemplate) {
    RECT client;
    // Zeroed first, so that a failed GetClientRect yields an empty area instead of stray
    // coordinates.
    memset(&client, 0, sizeof(client));
    GetClientRect(page, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    // Integer division drops the odd pixel: a width of 241 gives 120.
    int half = width / 2;
    const PageScale* scale = scaleOf(pageTemplate);
    if (pageTemplate == IDD_DEVICES_PAGE)
        layoutDevicesPage(page, scale, client.left, client.top, width, height, half);
    else
        layoutSettingsPage(page, scale, client.left, client.top, width, half);
}
