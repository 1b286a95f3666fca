#include "applet/worker_threads.h"

#include "applet/applet_state.h"
#include "applet/binding_workflow.h"
#include "applet/inquiry.h"
#include "common/debug_lines.h"
#include "platform/kernel.h"

HANDLE inquiryThreadHandle = nullptr;
HANDLE bindThreadHandle = nullptr;

int workerRunning(HANDLE handle) {
    return handle != nullptr && WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
}

// The handle of an ended thread is let go before the next one takes its place.
static void keepHandle(HANDLE* kept, HANDLE handle) {
    if (*kept) CloseHandle(*kept);
    *kept = handle;
}

int searchMayStart() {
    // A new inquiry resets the table that a running bind, or an inquiry that has not yet set
    // searchBusy, is filling.
    if (readFlag(&searchBusy) != 0 || workerRunning(inquiryThreadHandle) ||
        workerRunning(bindThreadHandle)) {
        NKDbgPrintfW(DEBUG_SEARCH_RUNNING);
        return 0;
    }
    return 1;
}

int bindMayStart() {
    if (workerRunning(bindThreadHandle)) {
        NKDbgPrintfW(DEBUG_BIND_RUNNING);
        return 0;
    }
    return 1;
}

void startInquiryThread(HWND page) {
    HANDLE handle = CreateThread(nullptr, 0, inquiryThread, page, 0, nullptr);
    if (handle) keepHandle(&inquiryThreadHandle, handle);
}

void startBindThread() {
    HANDLE handle = CreateThread(nullptr, 0, bindThread, nullptr, 0, nullptr);
    if (handle) keepHandle(&bindThreadHandle, handle);
}

void endWorkerThreads() {
    if (workerRunning(bindThreadHandle)) TerminateThread(bindThreadHandle, 0);
    if (workerRunning(inquiryThreadHandle)) TerminateThread(inquiryThreadHandle, 0);
}
