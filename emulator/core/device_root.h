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
    std::filesystem::path completeMarker() const { return folder_ / ".factory-image"; }

    // A root exists once its factory image has been written whole. A root left half-made (a
    // crash while it was being made) is cleared and made again.
    bool exists() const;
    // Clears what a half-made root holds and makes the folder and Windows/; the components then
    // write the factory image, and markComplete() says that it is whole.
    void prepareFresh() const;
    void markComplete() const;

private:
    std::filesystem::path folder_;
};

}  // namespace pelmora::emu
