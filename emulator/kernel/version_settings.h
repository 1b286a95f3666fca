// What GetVersionExW reports: the build number is a setting (PELMORA_OS_BUILD, or the emulator
// API), and the call can be made to fail for tests.
#pragma once

#include <atomic>
#include <optional>

#include "platform/base.h"

namespace pelmora::emu::kernel {

class VersionSettings {
public:
    static constexpr DWORD defaultBuildNumber = 1700;

    // Reads PELMORA_OS_BUILD; throws std::invalid_argument when it is not a 32-bit number.
    VersionSettings();

    DWORD buildNumber() const { return buildNumber_.load(); }
    void setBuildNumber(DWORD build) { buildNumber_.store(build); }

    // While set, GetVersionExW fails with this error code.
    std::optional<DWORD> failure() const;
    void setFailure(std::optional<DWORD> errorCode);

private:
    std::atomic<DWORD> buildNumber_{defaultBuildNumber};
    std::atomic<bool> failing_{false};
    std::atomic<DWORD> failureCode_{0};
};

}  // namespace pelmora::emu::kernel
