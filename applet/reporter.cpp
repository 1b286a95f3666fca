/*
 * Sends the workers' reports to one shared page handle. reportTo sets it, and the other functions
 * read it through reportOwner at the moment they report, so a new page takes effect from the next
 * report on.
 */
#include "applet/reporter.h"

#include "applet/dialog_items.h"
#include "applet/message_boxes.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "platform/kernel.h"
#include "platform/wide_runtime.h"

// Written by whichever worker starts; the inquiry and the bind thread name the same page.
static HWND volatile reportPage = nullptr;

void reportTo(HWND page) { InterlockedExchangePointer((PVOID volatile*)&reportPage, page); }

HWND reportOwner() { return reportPage; }

void reportStatus(LPCWSTR text) {
    WCHAR shown[STATUS_CAPACITY];
    // wcsncpy writes no terminator when the text fills the count: a text of 300 characters leaves
    // 255 in the buffer, and the next line ends it at index 255.
    wcsncpy(shown, text, STATUS_CAPACITY - 1);
    shown[STATUS_CAPACITY - 1] = 0;
    SetDlgItemTextW(reportOwner(), IDC_STATUS_LINE, shown);
}

void reportStatusString(UINT textId) {
    setItemString(reportOwner(), IDC_STATUS_LINE, textId, STATUS_CAPACITY);
}

void clearStatus() { SetDlgItemTextW(reportOwner(), IDC_STATUS_LINE, u""); }

void reportError(UINT textId, UINT captionId) {
    showErrorMessage(reportOwner(), textId, captionId);
}
