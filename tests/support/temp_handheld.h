// A handheld in a temporary device root of its own, removed again when the test ends.
#pragma once

#include <filesystem>
#include <memory>

#include "emulator/handheld/handheld.h"
#include "temp_folder.h"

namespace pelmora::testing {

class TempHandheld {
public:
    enum class Power {
        on,   // booted as soon as it is opened
        off,  // opened and left off until the test boots it
    };
    enum class Image {
        factory,        // the whole factory image, the system installed and started at boot
        withoutSystem,  // the bare platform: no start-up service installed or started
    };

    explicit TempHandheld(Power power = Power::on, Image image = Image::factory);
    ~TempHandheld();

    emu::Handheld& handheld() { return *handheld_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Closes the handheld and opens the same root again, as a new process would.
    void reopen(Power power = Power::on);

private:
    void open(Power power);

    TempFolder parent_;
    std::filesystem::path folder_;
    Image image_;
    std::unique_ptr<emu::Handheld> handheld_;
};

}  // namespace pelmora::testing
