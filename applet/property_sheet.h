// The open path: start-up checks, single instance, the hidden owner window and the two-page
// property sheet, run modally on the host's thread.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// 1 when the sheet ran and the user closed it; 0 on every other path.
int CreatePropertySheet(HWND host);

ATOM registerOwnerClass(HINSTANCE instance, LPCWSTR className);
int CALLBACK propertySheetCallback(HWND sheet, UINT message, LPARAM lParam);
