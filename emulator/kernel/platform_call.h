// The boundary of a platform function: no exception of the emulator crosses it. Every platform
// function runs its body through platformCall (the failure result and the thread's last error)
// or codeCall (the failure is the result, as the registry and the Bluetooth stack answer); both
// come down to one rule:
// - the function is a termination point first, and the unwinding of a terminated thread
//   passes through untouched;
// - a PlatformError carries its own code; "no handheld is open" is ERROR_NOT_READY everywhere;
// - a fault the fault plan sets for the function fails it before its body runs (fault_plan.h);
// - then the rows of the area's ErrorTable, in order; then std::bad_alloc is
//   ERROR_NOT_ENOUGH_MEMORY; anything else is the table's fallback (ERROR_GEN_FAILURE unless the
//   area says otherwise).
//
//     PLATFORM_API BOOL DeleteFileW(LPCWSTR name) {
//         return platformCall(FALSE, [&] { ...; throw PlatformError(ERROR_FILE_NOT_FOUND); });
//     }
//     PLATFORM_API LONG RegCloseKey(HKEY key) {
//         return codeCall<LONG>(registryErrors(ERROR_CANTREAD), [&]() -> LONG { ... });
//     }
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fault_plan.h"
#include "handheld/handheld.h"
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

// How one area's own exceptions become the platform's codes. Build it once, as a static of the
// area:
//
//     static const ErrorTable table = ErrorTable()
//         .on<RegistryError>([](const RegistryError& error) { return DWORD(error.code()); })
//         .on<std::bad_alloc>(ERROR_OUTOFMEMORY);
class ErrorTable {
public:
    // Exceptions of type Error become `code`.
    template <class Error>
    ErrorTable on(DWORD code) && {
        return std::move(*this).template on<Error>([code](const Error&) { return code; });
    }
    // Exceptions of type Error become `codeOf(error)`.
    template <class Error, std::invocable<const Error&> CodeOf>
    ErrorTable on(CodeOf codeOf) && {
        rows_.push_back([codeOf](const std::exception_ptr& thrown) -> std::optional<DWORD> {
            try {
                std::rethrow_exception(thrown);
            } catch (const Error& error) {
                return DWORD(codeOf(error));
            } catch (...) {
                return std::nullopt;
            }
        });
        return std::move(*this);
    }
    // The code of whatever no row and no common rule names.
    ErrorTable otherwise(DWORD code) && {
        fallback_ = code;
        return std::move(*this);
    }

    // The code for `thrown` by the boundary's rule.
    DWORD codeFor(const std::exception_ptr& thrown) const;

    // The table of an area without exceptions of its own.
    static const ErrorTable& plain();

private:
    std::vector<std::function<std::optional<DWORD>(const std::exception_ptr&)>> rows_;
    DWORD fallback_ = ERROR_GEN_FAILURE;
};

// The boundaries are inlined into the platform function, so that the fault plan sees who called
// it (the return address) and which function it is (`where`, the caller's default argument).
// A wrapper of a boundary is inlined as well and passes `where` on.
#define PELMORA_BOUNDARY [[gnu::always_inline]] inline

// Runs `body`; any exception but the unwinding of a terminated thread becomes `failed(code)`,
// and so does a fault the plan sets.
template <class Body, class Failed>
PELMORA_BOUNDARY decltype(auto) atBoundary(const ErrorTable& errors, Body&& body, Failed&& failed,
                                           const std::source_location& where,
                                           const void* caller) {
    terminationPoint();
    if (auto fault = faultFor(where.function_name(), caller)) [[unlikely]]
        return failed(*fault);
    try {
        return std::forward<Body>(body)();
    } catch (const ThreadTerminated&) {
        throw;
    } catch (...) {
        return failed(errors.codeFor(std::current_exception()));
    }
}

// A function that reports failure by `failure` and the thread's last error.
template <class Result, class Body>
PELMORA_BOUNDARY Result platformCall(Result failure, Body&& body,
                                     const ErrorTable& errors = ErrorTable::plain(),
                                     const std::source_location& where = std::source_location::current()) {
    return atBoundary(
        errors, [&]() -> Result { return std::forward<Body>(body)(); },
        [&](DWORD code) -> Result {
            SetLastError(code);
            return failure;
        },
        where, __builtin_return_address(0));
}

// For functions without a result: a failure leaves only the last error. Nothing can be told to
// fail these: they have no failure to report.
template <class Body>
void platformCallVoid(Body&& body, const ErrorTable& errors = ErrorTable::plain()) {
    atBoundary(errors, std::forward<Body>(body), [](DWORD code) { SetLastError(code); },
               std::source_location::current(), nullptr);
}

// A function whose result is the error code itself (0 for success): a failure returns its code
// and leaves the last error alone.
template <class Code, class Body>
PELMORA_BOUNDARY Code codeCall(const ErrorTable& errors, Body&& body,
                               const std::source_location& where = std::source_location::current()) {
    return atBoundary(
        errors, [&]() -> Code { return std::forward<Body>(body)(); },
        [](DWORD code) { return Code(code); }, where, __builtin_return_address(0));
}

// For a platform function without a boundary (an allocator, a COM call): the fault the plan
// sets for this call, if any. Used in the function's own body.
#define PELMORA_PLANNED_FAULT()                                                                   \
    ::pelmora::emu::kernel::faultFor(std::source_location::current().function_name(),            \
                                     __builtin_return_address(0))

}  // namespace pelmora::emu::kernel
