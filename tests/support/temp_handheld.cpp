#include "temp_handheld.h"

#include <string>

#include "emulator/hosts/cabinet_installer.h"
#include "emulator/hosts/services_host.h"
#include "emulator/kernel/fault_plan.h"

namespace pelmora::testing {

TempHandheld::TempHandheld(Power power, Image image)
    : folder_(parent_.path() / "handheld"), image_(image) {
    open(power);
}

void TempHandheld::open(Power power) {
    handheld_ = std::make_unique<emu::Handheld>(folder_);
    if (image_ == Image::withoutSystem) {
        handheld_->get<emu::hosts::ServicesHost>().bootWithoutService();
        std::error_code ignored;
        for (const auto& file : emu::CabinetInstaller::packageFiles())
            std::filesystem::remove(handheld_->root().windowsFolder() / file, ignored);
        std::filesystem::remove(handheld_->root().windowsFolder() / "Pelmora_Resources.dll",
                                ignored);
    }
    if (power == Power::on) handheld_->boot();
}

// The handheld closes before its folder goes. The faults its test set end with it, spent or
// not: a test after it in the same process (memcheck runs a program's tests in one) starts
// with none and counts only the failures it causes.
TempHandheld::~TempHandheld() {
    handheld_.reset();
    emu::kernel::FaultPlan::instance().clear();
}

void TempHandheld::reopen(Power power) {
    handheld_.reset();
    open(power);
}

}  // namespace pelmora::testing
