// The Pocket PC shell: the menu bar at the bottom of the screen with its soft keys.
#pragma once

#include "com.h"
#include "window.h"

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

PLATFORM_API BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// `item` is a soft key index when byIndex is TRUE, else a command id.
PLATFORM_API HRESULT SHEnableSoftkey(HWND menuBar, UINT item, BOOL byIndex, BOOL enable);
