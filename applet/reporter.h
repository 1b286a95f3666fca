// What the workers tell the user while they search, pair and bind: texts in the status line of
// the Devices page (control 1017) and message boxes owned by that page. A worker names the
// page once, when it starts; the operations it runs report without knowing of any window.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

#define STATUS_CAPACITY 256

// The page that the reports from now on go to.
void reportTo(HWND page);
// That page: the owner of the dialogs a worker shows.
HWND reportOwner();

// Sets the status line, cut to STATUS_CAPACITY - 1 characters.
void reportStatus(LPCWSTR text);
// Sets the status line to string `textId`.
void reportStatusString(UINT textId);
void clearStatus();

// A message box with string `textId` as text and `captionId` as caption, OK button.
void reportError(UINT textId, UINT captionId);
