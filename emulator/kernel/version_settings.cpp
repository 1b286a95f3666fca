/*
 * Takes the build number from the environment once, at construction, and keeps the failure setting
 * as a flag and a code.
 */
#include "version_settings.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pelmora::emu::kernel {

namespace {
DWORD buildFromEnvironment() {
    const char* text = std::getenv("PELMORA_OS_BUILD");
    if (!text || !*text) return VersionSettings::defaultBuildNumber;
    const std::string value = text;
    // The tests run in this order so that stoull sees at most ten digits and cannot overflow:
    // 4294967296 passes the first two and is refused by the third.
    if (value.find_first_not_of("0123456789") != std::string::npos || value.size() > 10 ||
        std::stoull(value) > 0xFFFFFFFFull)
        throw std::invalid_argument("PELMORA_OS_BUILD must be a build number from 0 to "
                                    "4294967295, not \"" + value + "\"");
    return static_cast<DWORD>(std::stoull(value));
}
}  // namespace

VersionSettings::VersionSettings() : buildNumber_(buildFromEnvironment()) {}

std::optional<DWORD> VersionSettings::failure() const {
    if (!failing_.load()) return std::nullopt;
    return failureCode_.load();
}

void VersionSettings::setFailure(std::optional<DWORD> errorCode) {
    failureCode_.store(errorCode.value_or(0));
    failing_.store(errorCode.has_value());
}

}  // namespace pelmora::emu::kernel
