// Device paths of the handheld's \Windows folder and where they live in the device root:
// `\Windows\X` is `Windows/X` of the root. Names compare without regard to case, as on the
// device; nothing ever resolves outside the root's Windows/ folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "handheld/device_root.h"

namespace pelmora::emu::kernel {

struct HostPath {
    std::filesystem::path path;
    bool exists = false;
    std::u16string fileName;  // the last part of the device path, as given
};

// Throws PlatformError: ERROR_PATH_NOT_FOUND for a path outside \Windows (relative paths
// included, since the device has no current folder) or whose folders do not exist,
// ERROR_INVALID_NAME for a name with characters the device's file system refuses.
HostPath resolveDevicePath(const DeviceRoot& root, std::u16string_view devicePath);

}  // namespace pelmora::emu::kernel
