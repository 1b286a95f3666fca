#include "platform/base.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

// No termination point here: a thread that is being ended may still read its last error
// while it unwinds.
PLATFORM_API DWORD GetLastError(void) { return lastError; }
PLATFORM_API void SetLastError(DWORD error) { lastError = error; }
