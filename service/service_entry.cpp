// The service's entry points, called by the services host.
#include "binding_restore.h"
#include "pin_rearming.h"
#include "common/debug_lines.h"
#include "platform/kernel.h"

#define SERVICE_CONTEXT 0x48151623u

static HANDLE serviceThreadHandle = nullptr;

static DWORD WINAPI serviceThread(LPVOID) {
    restoreBindings();
    runPinRearming();
    return 1;
}

DLL_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD, LPVOID) { return TRUE; }

DLL_EXPORT DWORD PMR_Init(DWORD) {
    NKDbgPrintfW(DEBUG_SERVICE_INIT);
    // A stop asked by an earlier PMR_Deinit of this load must not end the new worker.
    preparePinRearming();
    // The handle is kept so that PMR_Deinit can wait for the thread before the library goes.
    serviceThreadHandle = CreateThread(nullptr, 0, serviceThread, nullptr, 0, nullptr);
    return SERVICE_CONTEXT;
}

DLL_EXPORT BOOL PMR_Deinit(DWORD context) {
    NKDbgPrintfW(DEBUG_SERVICE_DEINIT, context);
    // The host unloads the library next: end the worker first, by closing its queue.
    stopPinRearming();
    if (serviceThreadHandle != nullptr) {
        WaitForSingleObject(serviceThreadHandle, INFINITE);
        CloseHandle(serviceThreadHandle);
        serviceThreadHandle = nullptr;
    }
    return TRUE;
}

static DWORD succeed() { return 1; }
static DWORD doNothing() { return 0; }

DLL_EXPORT DWORD PMR_Open(DWORD, DWORD, DWORD) { return succeed(); }
DLL_EXPORT BOOL PMR_Close(DWORD) { return (BOOL)succeed(); }
DLL_EXPORT BOOL PMR_IOControl(DWORD, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD) {
    return (BOOL)succeed();
}
DLL_EXPORT DWORD PMR_Read(DWORD, LPVOID, DWORD) { return doNothing(); }
DLL_EXPORT DWORD PMR_Write(DWORD, LPCVOID, DWORD) { return doNothing(); }
DLL_EXPORT DWORD PMR_Seek(DWORD, LONG, DWORD) { return doNothing(); }
