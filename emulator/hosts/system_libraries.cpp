// The factory image holds the start-up service as the build made it, installed in \Windows;
// the rest of the system comes with its cabinet.
#include <filesystem>
#include <system_error>

#include "core/handheld.h"

namespace pelmora::emu::hosts {

namespace {

constexpr const char* factoryLibraries[] = {"pelmorasvc.dll"};

class SystemLibraries : public Component {
public:
    explicit SystemLibraries(Handheld& handheld) : handheld_(handheld) {}

    void makeFactoryImage() override {
        namespace fs = std::filesystem;
        const fs::path built = PELMORA_SYSTEM_BUILD_DIR;
        for (const char* library : factoryLibraries) {
            std::error_code error;
            if (!fs::is_regular_file(built / library, error)) continue;
            fs::copy_file(built / library, handheld_.root().windowsFolder() / library,
                          fs::copy_options::overwrite_existing);
        }
    }

private:
    Handheld& handheld_;
};

RegisterComponent<SystemLibraries> registration{boot_order::services};

}  // namespace

}  // namespace pelmora::emu::hosts
