// A handheld in a temporary device root of its own, removed again when the test ends.
#pragma once

#include <filesystem>
#include <memory>

#include "emulator/core/handheld.h"

namespace pelmora::testing {

class TempHandheld {
public:
    enum class Image {
        factory,        // the whole factory image, the system installed and started at boot
        withoutSystem,  // the bare platform: no start-up service installed or started
    };

    // Opens a fresh handheld and, unless told otherwise, boots it.
    explicit TempHandheld(bool boot = true, Image image = Image::factory);
    ~TempHandheld();

    emu::Handheld& handheld() { return *handheld_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Closes the handheld and opens the same root again, as a new process would.
    void reopen(bool boot = true);

private:
    void open(bool boot);

    std::filesystem::path folder_;
    Image image_;
    std::unique_ptr<emu::Handheld> handheld_;
};

}  // namespace pelmora::testing
