/*
 * Writes the status control, passing the text through a bounded local copy.
 */
#include "applet/status_line.h"

#include "applet/resource_ids.h"
#include "platform/wide_runtime.h"

void showStatus(HWND page, LPCWSTR text) {
    WCHAR shown[STATUS_CAPACITY];
    wcsncpy(shown, text, STATUS_CAPACITY - 1);
    // wcsncpy adds no terminator when the text has 255 characters or more.
    shown[STATUS_CAPACITY - 1] = 0;
    SetDlgItemTextW(page, IDC_STATUS_LINE, shown);
}

void clearStatus(HWND page) { SetDlgItemTextW(page, IDC_STATUS_LINE, u""); }
