/*
 * Finds the folder of a handheld and tracks whether its factory image is whole. The marker file is
 * the sign of that: prepareFresh comes first, then the image is written, and markComplete must
 * come last, since exists() looks at nothing else.
 */
#include "device_root.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace pelmora::emu {

std::filesystem::path DeviceRoot::defaultFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* root = std::getenv("PELMORA_ROOT"); root && *root) return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "pelmora" / "handheld";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "pelmora" /
           "handheld";
}

bool DeviceRoot::exists() const { return std::filesystem::exists(completeMarker()); }

// Files that are not there are no error. The -wal and -shm files belong to the SQLite database and
// must go with it.
void DeviceRoot::prepareFresh() const {
    namespace fs = std::filesystem;
    // Only the files the factory image writes; whatever else a user keeps there stays.
    for (const fs::path& part : {registryFile(), fs::path(registryFile().string() + "-wal"),
                                 fs::path(registryFile().string() + "-shm"), keyFile(),
                                 worldFile(), debugLog()})
        fs::remove(part);
    fs::create_directories(windowsFolder());
}

void DeviceRoot::markComplete() const {
    std::ofstream marker(completeMarker());
    marker << "factory image written\n";
    if (!marker) throw std::runtime_error("cannot write " + completeMarker().string());
}

}  // namespace pelmora::emu
