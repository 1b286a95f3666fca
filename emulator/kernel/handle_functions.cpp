/*
 * Closes a handle through the kernel's handle table; one the table does not hold fails with
 * ERROR_INVALID_HANDLE.
 */
#include "kernel.h"
#include "platform/kernel.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;

PLATFORM_API BOOL CloseHandle(HANDLE handle) {
    return platformCall<BOOL>(FALSE, [&] {
        if (!kernel().handles().close(handle)) throw PlatformError(ERROR_INVALID_HANDLE);
        return TRUE;
    });
}
