/*
 * Finds, checks and builds the folder that holds one handheld. A new root is written in a locked
 * sibling folder and renamed onto a missing or empty target, so the marker file stands for a
 * finished image. The order is makeStaging, markComplete on the staged root, then moveIntoPlace on
 * the final one. The flock on a staging folder tells one still being written from one left behind.
 */
#include "device_root.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pelmora::emu {

namespace fs = std::filesystem;

namespace {
std::string because(const std::error_code& error) { return error.message(); }

// A bare relative name such as "handheld" has an empty parent path, which cannot be listed, so the
// current folder stands in.
fs::path parentOf(const fs::path& folder) {
    return folder.has_parent_path() ? folder.parent_path() : fs::path(".");
}

// For /data/handheld this gives ".handheld.making-". Staging beside the root matters because
// rename() does not work across file systems.
std::string stagingPrefix(const fs::path& folder) { return "." + folder.filename().string() + ".making-"; }

FileDescriptor openFolder(const fs::path& folder) {
    return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
}  // namespace

fs::path DeviceRoot::defaultFolder() {
    // A variable set to the empty string counts as unset, here and below.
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
    // Tested before the error code, which may be set for a missing path as well.
    if (status.type() == fs::file_type::not_found) return true;
    if (error) throw RootError(folder_.string() + ": cannot be read: " + because(error));
    if (status.type() != fs::file_type::directory)
        throw RootError(folder_.string() + " is not a folder, so it cannot be a device root");
    if (exists()) return false;
    fs::directory_iterator entries(folder_, error);
    if (error) throw RootError(folder_.string() + ": cannot be read: " + because(error));
    // A default-made iterator is the end, so this is an empty folder; hidden files count as
    // entries.
    if (entries == fs::directory_iterator()) return true;
    throw RootError(folder_.string() +
                    " is not a device root (it holds files but no .factory-image); give an "
                    "empty or new folder, or copy a root whole, hidden files included");
}

DeviceRoot DeviceRoot::makeStaging(FileDescriptor& lock) const {
    const fs::path parent = parentOf(folder_);
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) throw RootError("cannot make the device root " + folder_.string() + ": " + because(error));
    std::string pattern;
    // Between mkdtemp and flock another command may take the new folder for an abandoned one
    // and remove it; then it is made again.
    for (int attempt = 0;; ++attempt) {
        pattern = (parent / (stagingPrefix(folder_) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw RootError("cannot make the device root " + folder_.string() + ": " + std::strerror(errno));
        // Assigning closes the descriptor of a failed earlier try, and its lock goes with it.
        lock = openFolder(pattern);
        struct stat status {};
        // The lock can succeed on a folder that was removed just before; its link count is then 0,
        // which sends the loop round again. Attempts 0 to 3 make four tries.
        if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX) == 0 && ::fstat(lock.get(), &status) == 0 &&
            status.st_nlink > 0)
            break;
        if (attempt == 3)
            throw RootError("cannot make the device root " + folder_.string() +
                            ": its staging folder was taken away while it was made");
    }
    DeviceRoot staged{fs::path(pattern)};
    fs::create_directory(staged.windowsFolder(), error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(staged.folder(), ignored);
        throw RootError("cannot make the device root " + folder_.string() + ": " + because(error));
    }
    return staged;
}

void DeviceRoot::removeAbandonedStaging() const {
    const fs::path parent = parentOf(folder_);
    const std::string prefix = stagingPrefix(folder_);
    std::error_code error;
    for (auto it = fs::directory_iterator(parent, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // mkdtemp replaces the six X characters one for one, so a name of any other length is not
        // one of these staging folders.
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
        const FileDescriptor held = openFolder(it->path());
        if (held.get() < 0 || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) continue;  // being made
        // Still the folder that was locked, not one made again under the name since.
        struct stat locked {}, named {};
        if (::fstat(held.get(), &locked) != 0 || ::lstat(it->path().c_str(), &named) != 0 ||
            locked.st_ino != named.st_ino || locked.st_dev != named.st_dev)
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

void DeviceRoot::markComplete() const {
    std::ofstream marker(completeMarker());
    marker << "factory image written\n";
    // Buffered text may reach the disk only at close(), so the stream is tested after it.
    marker.close();
    if (!marker) throw RootError("cannot write " + completeMarker().string());
}

void DeviceRoot::moveIntoPlace(const DeviceRoot& staged) const {
    // rename() replaces a missing or empty folder only, atomically: the root appears whole or
    // not at all, and a folder another command filled meanwhile is left as it is.
    if (::rename(staged.folder().c_str(), folder_.c_str()) == 0) return;
    // Kept because remove_all may change errno.
    const int cause = errno;
    std::error_code ignored;
    fs::remove_all(staged.folder(), ignored);
    if ((cause == ENOTEMPTY || cause == EEXIST) && exists()) return;
    // Throws for foreign contents. If it returns, because the folder has been emptied since, the
    // general error below is thrown.
    if (cause == ENOTEMPTY || cause == EEXIST) needsMaking();  // names what is there instead
    throw RootError("cannot make the device root " + folder_.string() + ": " + std::strerror(cause));
}

}  // namespace pelmora::emu
