// A tiny loadable library for the module tests: it reports its entry routine's calls to the
// debug output and exports a few functions.
#include "platform/kernel.h"

namespace {
HANDLE givenInstance = nullptr;
}

#ifndef PROBE_WITHOUT_ENTRY
PLATFORM_API BOOL DllMain(HANDLE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        givenInstance = instance;
        NKDbgPrintfW(u"probe: attach\r\n");
        return PROBE_ATTACH_RESULT;
    }
    if (reason == DLL_PROCESS_DETACH) NKDbgPrintfW(u"probe: detach\r\n");
    return TRUE;
}
#endif

PLATFORM_API DWORD ProbeAnswer(void) { return 42; }
PLATFORM_API HANDLE ProbeInstance(void) { return givenInstance; }
