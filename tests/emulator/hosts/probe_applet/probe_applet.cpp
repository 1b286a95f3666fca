// A control-panel applet for the host's tests: two items, each with its own identifier and
// lData, and every message it gets written to the debug output.
#include "platform/control_panel.h"
#include "platform/kernel.h"
#include "platform/wide_runtime.h"

DLL_EXPORT LONG CPlApplet(HWND, UINT message, LPARAM lParam1, LPARAM lParam2) {
    switch (message) {
        case CPL_GETCOUNT:
            return 2;
        case CPL_NEWINQUIRE: {
            NEWCPLINFOW* info = (NEWCPLINFOW*)lParam2;
            info->lData = 0x5100 + lParam1;
            wsprintfW(info->szName, u"Item %d", (int)lParam1);
            NKDbgPrintfW(u"probe: newinquire %d\r\n", (int)lParam1);
            return 0;
        }
        case CPL_IDNAME:
            wsprintfW((WCHAR*)lParam2, u"probe-%d", (int)lParam1);
            NKDbgPrintfW(u"probe: idname %d\r\n", (int)lParam1);
            return 0;
        default:
            NKDbgPrintfW(u"probe: message %d %d %X\r\n", (int)message, (int)lParam1, (unsigned)lParam2);
            return 1;
    }
}
