#include "device_root.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pelmora::emu {

namespace fs = std::filesystem;

namespace {
std::string because(const std::error_code& error) { return error.message(); }
}  // namespace

fs::path DeviceRoot::defaultFolder() {
    if (const char* root = std::getenv("PELMORA_ROOT"); root && *root) return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "pelmora" / "handheld";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local" / "share" / "pelmora" / "handheld";
}

bool DeviceRoot::exists() const {
    std::error_code error;
    return fs::is_regular_file(completeMarker(), error);
}

bool DeviceRoot::needsMaking() const {
    std::error_code error;
    const fs::file_status status = fs::status(folder_, error);
    if (status.type() == fs::file_type::not_found) return true;
    if (error) throw RootError(folder_.string() + ": cannot be read: " + because(error));
    if (status.type() != fs::file_type::directory)
        throw RootError(folder_.string() + " is not a folder, so it cannot be a device root");
    if (exists()) return false;
    fs::directory_iterator entries(folder_, error);
    if (error) throw RootError(folder_.string() + ": cannot be read: " + because(error));
    if (entries == fs::directory_iterator()) return true;
    throw RootError(folder_.string() +
                    " is not a device root (it holds files but no .factory-image); give an "
                    "empty or new folder, or copy a root whole, hidden files included");
}

DeviceRoot DeviceRoot::makeStaging() const {
    const fs::path parent = folder_.has_parent_path() ? folder_.parent_path() : fs::path(".");
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) throw RootError("cannot make the device root " + folder_.string() + ": " + because(error));
    std::string pattern = (parent / ("." + folder_.filename().string() + ".making-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw RootError("cannot make the device root " + folder_.string() + ": " + std::strerror(errno));
    DeviceRoot staged{fs::path(pattern)};
    fs::create_directory(staged.windowsFolder(), error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(staged.folder(), ignored);
        throw RootError("cannot make the device root " + folder_.string() + ": " + because(error));
    }
    return staged;
}

void DeviceRoot::markComplete() const {
    std::ofstream marker(completeMarker());
    marker << "factory image written\n";
    marker.close();
    if (!marker) throw RootError("cannot write " + completeMarker().string());
}

void DeviceRoot::moveIntoPlace(const DeviceRoot& staged) const {
    // rename() replaces a missing or empty folder only, atomically: the root appears whole or
    // not at all, and a folder another command filled meanwhile is left as it is.
    if (::rename(staged.folder().c_str(), folder_.c_str()) == 0) return;
    const int cause = errno;
    std::error_code ignored;
    fs::remove_all(staged.folder(), ignored);
    if ((cause == ENOTEMPTY || cause == EEXIST) && exists()) return;
    if (cause == ENOTEMPTY || cause == EEXIST) needsMaking();  // names what is there instead
    throw RootError("cannot make the device root " + folder_.string() + ": " + std::strerror(cause));
}

}  // namespace pelmora::emu
