// The control panel's protocol with its applet libraries: the messages the host sends to the
// exported CPlApplet, and the record an applet fills to describe its item.
#pragma once

#include "window.h"

#define CPL_INIT 1
#define CPL_GETCOUNT 2
#define CPL_INQUIRE 3
#define CPL_SELECT 4
#define CPL_DBLCLK 5
#define CPL_STOP 6
#define CPL_EXIT 7
#define CPL_NEWINQUIRE 8
#define CPL_IDNAME 100

#define CPL_NAME_CHARS 32
#define CPL_INFO_CHARS 64
#define CPL_HELP_FILE_CHARS 128

typedef struct tagNEWCPLINFOW {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHelpContext;
    LONG_PTR lData;
    HICON hIcon;
    WCHAR szName[CPL_NAME_CHARS];
    WCHAR szInfo[CPL_INFO_CHARS];
    WCHAR szHelpFile[CPL_HELP_FILE_CHARS];
} NEWCPLINFOW, *LPNEWCPLINFOW;
typedef NEWCPLINFOW NEWCPLINFO;

// The applet library's export, by the name "CPlApplet".
typedef LONG(CALLBACK* APPLET_PROC)(HWND host, UINT message, LPARAM lParam1, LPARAM lParam2);
