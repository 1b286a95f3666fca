// The folder that holds one handheld, and where each of its parts lives in it.
#pragma once

#include <filesystem>
#include <string>

namespace pelmora::emu {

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
    std::filesystem::path debugLog() const { return folder_ / "debug.log"; }

    // A root exists once its registry has been made; a half-made root (no registry) is made again.
    bool exists() const;
    // Makes the folder and Windows/; the components then write the factory image.
    void createFolders() const;

private:
    std::filesystem::path folder_;
};

}  // namespace pelmora::emu
