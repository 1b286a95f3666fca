/*
 * Answers GetVersionExW with version 5.1 on the Windows CE platform and the build number from the
 * kernel's VersionSettings. A failure set there is thrown before any field is written.
 */
#include <cstring>

#include "kernel.h"
#include "platform/kernel.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;

PLATFORM_API BOOL GetVersionExW(LPOSVERSIONINFOW versionInfo) {
    return platformCall<BOOL>(FALSE, [&] {
        // The size must match exactly; a larger structure is refused as well.
        if (!versionInfo || versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW))
            throw PlatformError(ERROR_INVALID_PARAMETER);
        const VersionSettings& settings = kernel().version();
        if (auto failure = settings.failure()) throw PlatformError(*failure);
        versionInfo->dwMajorVersion = 5;
        versionInfo->dwMinorVersion = 1;
        versionInfo->dwBuildNumber = settings.buildNumber();
        versionInfo->dwPlatformId = VER_PLATFORM_WIN32_CE;
        std::memset(versionInfo->szCSDVersion, 0, sizeof versionInfo->szCSDVersion);
        return TRUE;
    });
}
