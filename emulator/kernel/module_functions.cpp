/*
 * The platform's library-loading functions, which check their arguments and pass the work to
 * Modules of the current handheld. Errors are thrown as PlatformError inside platformCall.
 */
#include "modules.h"
#include "platform/kernel.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;

namespace {
Modules& modules() { return pelmora::emu::Handheld::current().get<Modules>(); }
}  // namespace

PLATFORM_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
    return platformCall<HMODULE>(nullptr, [&] {
        // The `file` argument has to be null.
        if (!fileName || file) throw PlatformError(ERROR_INVALID_PARAMETER);
        // Other flag bits are ignored.
        return modules().load(fileName, flags & LOAD_LIBRARY_AS_DATAFILE);
    });
}

PLATFORM_API HMODULE LoadLibraryW(LPCWSTR fileName) {
    // A fault of its own: the plan names the function the program called.
    if (auto fault = PELMORA_PLANNED_FAULT()) {
        SetLastError(*fault);
        return nullptr;
    }
    return LoadLibraryExW(fileName, nullptr, 0);
}

PLATFORM_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
    return platformCall<FARPROC>(nullptr, [&] { return modules().procedure(module, name); });
}

PLATFORM_API BOOL FreeLibrary(HMODULE module) {
    return platformCall<BOOL>(FALSE, [&] {
        // False also when the calling process holds no reference, even if another process does.
        if (!modules().free(module)) throw PlatformError(ERROR_INVALID_HANDLE);
        return TRUE;
    });
}
