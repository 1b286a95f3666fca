// A handheld in a temporary device root of its own, removed again when the test ends.
#pragma once

#include <filesystem>
#include <memory>

#include "emulator/core/handheld.h"

namespace pelmora::testing {

class TempHandheld {
public:
    // Opens a fresh handheld (factory image) and, unless told otherwise, boots it.
    explicit TempHandheld(bool boot = true);
    ~TempHandheld();

    emu::Handheld& handheld() { return *handheld_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Closes the handheld and opens the same root again, as a new process would.
    void reopen(bool boot = true);

private:
    std::filesystem::path folder_;
    std::unique_ptr<emu::Handheld> handheld_;
};

}  // namespace pelmora::testing
