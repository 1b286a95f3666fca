// The Devices page's two worker threads: the inquiry thread of the search command and the bind
// thread of the bind command. One of each at a time; the exit ends whichever still runs.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// The threads the page started last; null before the first start.
extern HANDLE inquiryThreadHandle;
extern HANDLE bindThreadHandle;

// 1 while the thread of `handle` has not ended.
int workerRunning(HANDLE handle);

// 1 when a search may start; 0 while a search, a pairing or either worker runs (the debug
// output says so).
int searchMayStart();
// 1 when a bind may start; 0 while the bind thread runs (the debug output says so).
int bindMayStart();

// Start the workers and keep their handles; the inquiry gets the page as its argument.
void startInquiryThread(HWND page);
void startBindThread();

// Ends the bind thread, then the inquiry thread, by force and without waiting.
void endWorkerThreads();
