#include "temp_handheld.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "emulator/hosts/cabinet_installer.h"
#include "emulator/hosts/services_host.h"

namespace pelmora::testing {

namespace {
std::filesystem::path makeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return std::filesystem::path(pattern) / "handheld";
}
}  // namespace

TempHandheld::TempHandheld(bool boot, Image image) : folder_(makeTempFolder()), image_(image) {
    open(boot);
}

void TempHandheld::open(bool boot) {
    handheld_ = std::make_unique<emu::Handheld>(folder_);
    if (image_ == Image::withoutSystem) {
        handheld_->get<emu::hosts::ServicesHost>().setStartsService(false);
        std::error_code ignored;
        for (const auto& file : emu::CabinetInstaller::packageFiles())
            std::filesystem::remove(handheld_->root().windowsFolder() / file, ignored);
        std::filesystem::remove(handheld_->root().windowsFolder() / "Pelmora_Resources.dll",
                                ignored);
    }
    if (boot) handheld_->boot();
}

TempHandheld::~TempHandheld() {
    handheld_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_.parent_path(), ignored);
}

void TempHandheld::reopen(bool boot) {
    handheld_.reset();
    open(boot);
}

}  // namespace pelmora::testing
