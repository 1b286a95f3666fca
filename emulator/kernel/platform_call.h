// The boundary of a platform function: no exception of the emulator crosses it. A failure
// becomes the function's failure result and the thread's last error; only the unwinding of a
// terminated thread passes through.
//
//     PLATFORM_API BOOL DeleteFileW(LPCWSTR name) {
//         pelmora::emu::kernel::terminationPoint();
//         return platformCall(FALSE, [&] { ...; throw PlatformError(ERROR_FILE_NOT_FOUND); });
//     }
#pragma once

#include <new>
#include <stdexcept>

#include "core/handheld.h"
#include "platform/base.h"
#include "termination.h"

namespace pelmora::emu::kernel {

// A failure with the platform's error code, thrown inside a platform function.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(DWORD code) : std::runtime_error("platform error"), code_(code) {}
    DWORD code() const { return code_; }

private:
    DWORD code_;
};

// Turns an exception being handled into the platform's last error.
inline void setLastErrorFromCurrentException() {
    try {
        throw;
    } catch (const PlatformError& error) {
        SetLastError(error.code());
    } catch (const NoHandheldError&) {
        SetLastError(ERROR_NOT_READY);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
}

template <class Result, class Body>
Result platformCall(Result failure, Body&& body) {
    try {
        return body();
    } catch (const ThreadTerminated&) {
        throw;
    } catch (...) {
        setLastErrorFromCurrentException();
        return failure;
    }
}

// For functions without a result.
template <class Body>
void platformCallVoid(Body&& body) {
    try {
        body();
    } catch (const ThreadTerminated&) {
        throw;
    } catch (...) {
        setLastErrorFromCurrentException();
    }
}

}  // namespace pelmora::emu::kernel
