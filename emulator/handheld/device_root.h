// The folder that holds one handheld, and where each of its parts lives in it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "file_descriptor.h"

namespace pelmora::emu {

// A folder that cannot be used as a device root, or a root another command has powered on.
// The message is one line that names the folder.
class RootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DeviceRoot {
public:
    explicit DeviceRoot(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // --root, else PELMORA_ROOT, else $XDG_DATA_HOME/pelmora/handheld, else
    // ~/.local/share/pelmora/handheld.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path registryFile() const { return folder_ / "registry.db"; }
    std::filesystem::path keyFile() const { return folder_ / "device.key"; }
    std::filesystem::path windowsFolder() const { return folder_ / "Windows"; }
    std::filesystem::path worldFile() const { return folder_ / "world.json"; }
    // The PINs the Bluetooth stack keeps until they are revoked (mode 0600).
    std::filesystem::path stackPinsFile() const { return folder_ / "stack-pins"; }
    std::filesystem::path debugLog() const { return folder_ / "debug.log"; }
    std::filesystem::path completeMarker() const { return folder_ / ".factory-image"; }
    std::filesystem::path powerLock() const { return folder_ / ".power-lock"; }
    // Where the other commands reach the handheld that `run` holds (a socket, mode 0600).
    std::filesystem::path controlSocket() const { return folder_ / ".control"; }

    // A root exists once its factory image has been written whole.
    bool exists() const;
    // Whether the root has yet to be made: true for a missing or empty folder, false for a
    // root. Any other folder, or a file, is never written into: RootError names it.
    bool needsMaking() const;

    // A fresh folder beside this one (.NAME.making-XXXXXX), with Windows/ in it, to write a
    // factory image into. `lock` holds it for as long as it is being made: the folder is this
    // command's until the descriptor goes.
    DeviceRoot makeStaging(FileDescriptor& lock) const;
    // Removes the staging folders of this root that no command holds: what a command killed
    // while it made the root left behind. Each is removed under its own lock, so that a root
    // another command is making meanwhile is left alone.
    void removeAbandonedStaging() const;
    void markComplete() const;
    // Moves a whole staged root into place under this root's name. When another command made
    // the root meanwhile, the staged one is thrown away and that root is used.
    void moveIntoPlace(const DeviceRoot& staged) const;

private:
    std::filesystem::path folder_;
};

}  // namespace pelmora::emu
