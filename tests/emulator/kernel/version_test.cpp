// GetVersionExW and its settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "emulator/kernel/kernel.h"
#include "platform/kernel.h"
#include "support/temp_handheld.h"

using pelmora::emu::kernel::kernel;

namespace {

constexpr DWORD canaryError = 0xDEADBEEF;

// Every byte is 0xCC, so a field that was not written reads 0xCCCCCCCC. The size is set last, as
// the fill would overwrite it.
OSVERSIONINFOW canaryRecord(DWORD size) {
    OSVERSIONINFOW info;
    std::memset(&info, 0xCC, sizeof info);
    info.dwOSVersionInfoSize = size;
    return info;
}

TEST(VersionTest, ReportsTheDevicesVersion) {
    pelmora::testing::TempHandheld device;
    // The full record: five 4-byte fields and 128 two-byte characters, 20 + 256 = 276.
    OSVERSIONINFOW info = canaryRecord(276);
    SetLastError(canaryError);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwOSVersionInfoSize, 276u);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 1700u);
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_CE));
    for (WCHAR c : info.szCSDVersion) EXPECT_EQ(c, 0);

    // Takes effect at the next call without a new boot. The record can be used again because its
    // size field still holds 276.
    kernel().setOsBuildNumber(23090);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwBuildNumber, 23090u);
}

TEST(VersionTest, AnyOtherRecordSizeIsRefusedAndNothingWritten) {
    pelmora::testing::TempHandheld device;
    // 275 and 277 are the direct neighbours of the accepted 276, so the size must match exactly
    // and a larger record is refused too.
    for (DWORD size : {0u, 148u, 275u, 277u, 284u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        OSVERSIONINFOW info = canaryRecord(size);
        SetLastError(canaryError);
        EXPECT_FALSE(GetVersionExW(&info));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        const OSVERSIONINFOW untouched = canaryRecord(size);
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    }
    SetLastError(canaryError);
    EXPECT_FALSE(GetVersionExW(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(VersionTest, CanBeMadeToFail) {
    pelmora::testing::TempHandheld device;
    // The record below is valid, so the failure and its error code come from this setting alone.
    // It lasts until it is cleared with nullopt.
    kernel().version().setFailure(ERROR_GEN_FAILURE);
    OSVERSIONINFOW info = canaryRecord(276);
    SetLastError(canaryError);
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
    EXPECT_EQ(info.dwBuildNumber, 0xCCCCCCCCu);
    kernel().version().setFailure(std::nullopt);
    EXPECT_TRUE(GetVersionExW(&info));
}

TEST(VersionTest, BuildNumberFromTheEnvironment) {
    // Set before the device is built, because the value is read during construction.
    ASSERT_EQ(setenv("PELMORA_OS_BUILD", "23089", 1), 0);
    {
        pelmora::testing::TempHandheld device;
        OSVERSIONINFOW info = canaryRecord(276);
        ASSERT_TRUE(GetVersionExW(&info));
        EXPECT_EQ(info.dwBuildNumber, 23089u);
    }
    // 4294967296 is 2^32, one more than a DWORD holds, and the last value does not fit in 64 bits
    // either.
    for (const char* bad : {"abc", "-1", "4294967296", "12x", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(setenv("PELMORA_OS_BUILD", bad, 1), 0);
        EXPECT_THROW(pelmora::testing::TempHandheld device, std::invalid_argument);
    }
    // A bad value left behind would make each later device in this process throw.
    unsetenv("PELMORA_OS_BUILD");
}

}  // namespace
