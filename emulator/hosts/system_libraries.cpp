// The factory image holds the system as the build made it: every library of the build's
// system folder is installed into \Windows.
#include <filesystem>
#include <system_error>

#include "core/handheld.h"

namespace pelmora::emu::hosts {

namespace {

class SystemLibraries : public Component {
public:
    explicit SystemLibraries(Handheld& handheld) : handheld_(handheld) {}

    void makeFactoryImage() override {
        namespace fs = std::filesystem;
        const fs::path built = PELMORA_SYSTEM_BUILD_DIR;
        std::error_code error;
        if (!fs::is_directory(built, error)) return;
        for (const auto& entry : fs::directory_iterator(built, error)) {
            if (!entry.is_regular_file()) continue;
            fs::copy_file(entry.path(), handheld_.root().windowsFolder() / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }

private:
    Handheld& handheld_;
};

RegisterComponent<SystemLibraries> registration{boot_order::services};

}  // namespace

}  // namespace pelmora::emu::hosts
