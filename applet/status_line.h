// The status line of the Devices page (control 1017), written by the workers.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

#define STATUS_CAPACITY 256

// Sets the text, cut to STATUS_CAPACITY - 1 characters.
void showStatus(HWND page, LPCWSTR text);
void clearStatus(HWND page);
