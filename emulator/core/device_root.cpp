#include "device_root.h"

#include <cstdlib>

namespace pelmora::emu {

std::filesystem::path DeviceRoot::defaultFolder() {
    if (const char* root = std::getenv("PELMORA_ROOT"); root && *root) return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "pelmora" / "handheld";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "pelmora" /
           "handheld";
}

bool DeviceRoot::exists() const { return std::filesystem::exists(registryFile()); }

void DeviceRoot::createFolders() const {
    std::filesystem::create_directories(windowsFolder());
}

}  // namespace pelmora::emu
