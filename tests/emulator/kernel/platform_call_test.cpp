// The one rule at the platform boundary: what each exception becomes, that the unwinding of a
// terminated thread passes, and that "no handheld" reads the same in every area.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "emulator/kernel/platform_call.h"
#include "platform/bthutil.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/window.h"

using pelmora::emu::NoHandheldError;
using pelmora::emu::kernel::codeCall;
using pelmora::emu::kernel::ErrorTable;
using pelmora::emu::kernel::PlatformError;
using pelmora::emu::kernel::platformCall;
using pelmora::emu::kernel::ThreadTerminated;

namespace {

// Throws exceptions inside the two wrappers that platform functions use and checks what the caller
// gets. platformCall returns a given failure value and puts the code in the last error, while
// codeCall returns the code itself. An ErrorTable picks the code, either the plain one or one with
// an area's own rows. The last test calls real platform functions with no handheld open, to see
// the same rule at work there.
constexpr DWORD canaryError = 0xDEADBEEF;

// Derives from runtime_error, so the logic_error row cannot match it and only its own row can.
struct AreaError : std::runtime_error {
    explicit AreaError(DWORD code) : std::runtime_error("area"), code(code) {}
    DWORD code;
};
// Has no base class, so no row matches and the table's fallback must answer.
struct OtherError {};

const ErrorTable& areaErrors() {
    // Built once, on first use, and kept for the rest of the process, so the returned reference
    // stays valid.
    static const ErrorTable table =
        ErrorTable()
            .on<AreaError>([](const AreaError& error) { return error.code; })
            .on<std::logic_error>(ERROR_INVALID_FUNCTION)
            .otherwise(ERROR_SERVICE_NOT_ACTIVE);
    return table;
}

TEST(PlatformCallTest, EachExceptionBecomesItsCode) {
    // For example, out_of_range is a logic_error: the area's table gives ERROR_INVALID_FUNCTION by
    // that row, while the plain table has no row for it and gives ERROR_GEN_FAILURE.
    const struct {
        const char* what;
        std::function<void()> raise;
        DWORD plain;  // through ErrorTable::plain()
        DWORD area;   // through areaErrors()
    } cases[] = {
        {"a platform error keeps its code", [] { throw PlatformError(ERROR_FILE_NOT_FOUND); },
         ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        // NoHandheldError is a logic_error: the common rule comes before the area's rows.
        {"no handheld", [] { throw NoHandheldError(); }, ERROR_NOT_READY, ERROR_NOT_READY},
        {"an area's own error", [] { throw AreaError(ERROR_ACCESS_DENIED); }, ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED},
        {"an area's row by base class", [] { throw std::out_of_range("x"); }, ERROR_GEN_FAILURE,
         ERROR_INVALID_FUNCTION},
        {"memory", [] { throw std::bad_alloc(); }, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {"anything else", [] { throw OtherError(); }, ERROR_GEN_FAILURE, ERROR_SERVICE_NOT_ACTIVE},
    };
    for (const auto& c : cases) {
        SetLastError(canaryError);
        // -7 can come only from the failure path, since the body would return 1 if nothing were
        // thrown.
        EXPECT_EQ(platformCall<int>(-7, [&] { c.raise(); return 1; }), -7) << c.what;
        EXPECT_EQ(GetLastError(), c.plain) << c.what;

        // Plant the marker again, because the call above has replaced it with its own code.
        SetLastError(canaryError);
        EXPECT_EQ(platformCall<int>(-7, [&] { c.raise(); return 1; }, areaErrors()), -7) << c.what;
        EXPECT_EQ(GetLastError(), c.area) << c.what;

        SetLastError(canaryError);
        EXPECT_EQ(codeCall<LONG>(areaErrors(), [&]() -> LONG { c.raise(); return 0; }), LONG(c.area))
            << c.what;
        EXPECT_EQ(GetLastError(), canaryError) << c.what << ": a code result leaves the last error";
    }
}

TEST(PlatformCallTest, SuccessLeavesTheLastErrorAlone) {
    SetLastError(canaryError);
    EXPECT_EQ(platformCall<int>(-1, [] { return 5; }), 5);
    EXPECT_EQ(codeCall<LONG>(ErrorTable::plain(), [] { return LONG(ERROR_SUCCESS); }), ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), canaryError);
}

TEST(PlatformCallTest, TheUnwindingOfATerminatedThreadPassesThrough) {
    // The area's table has a fallback for unknown exceptions, so it is tried too: a thread's
    // ending must get past even that.
    for (const ErrorTable* table : {&ErrorTable::plain(), &areaErrors()}) {
        SetLastError(canaryError);
        try {
            platformCall<int>(0, []() -> int { throw ThreadTerminated{42}; }, *table);
            // Reached only if the wrapper turned the exception into a return value.
            ADD_FAILURE() << "the unwinding was swallowed";
        } catch (const ThreadTerminated& ending) {
            EXPECT_EQ(ending.exitCode, 42u);
        }
        try {
            codeCall<LONG>(*table, []() -> LONG { throw ThreadTerminated{43}; });
            ADD_FAILURE() << "the unwinding was swallowed";
        } catch (const ThreadTerminated& ending) {
            EXPECT_EQ(ending.exitCode, 43u);
        }
        EXPECT_EQ(GetLastError(), canaryError);
    }
}

// No handheld is open in this process: every area says so with the same code.
TEST(PlatformCallTest, EveryAreaReportsNoHandheldAlike) {
    // Starts non-null, so the check below proves that the failed open cleared it.
    HKEY key = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &key), ERROR_NOT_READY);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_NOT_READY);

    DWORD mode = 0xCCCCCCCC;
    EXPECT_EQ(BthGetMode(&mode), int(ERROR_NOT_READY));
    // Unlike the registry key, this output must stay as it was on failure.
    EXPECT_EQ(mode, 0xCCCCCCCCu);

    SetLastError(canaryError);
    EXPECT_EQ(RegisterDevice(u"COM", 5, u"btd.dll", 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));

    SetLastError(canaryError);
    EXPECT_EQ(CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));

    SetLastError(canaryError);
    // FALSE is also the plain answer for a window that does not exist, so only the last error
    // shows that there was no handheld.
    EXPECT_EQ(IsWindow(reinterpret_cast<HWND>(0x10)), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
}

}  // namespace
