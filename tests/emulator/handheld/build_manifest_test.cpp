// A build that leaves a subsystem or the platform library's modules out is refused when a
// handheld opens, instead of running without them.
#include <gtest/gtest.h>

#include <algorithm>

#include "emulator/handheld/handheld.h"
#include "emulator/kernel/builtin_modules.h"

namespace pelmora::testing {
namespace {

using emu::ComponentCatalogue;

TEST(BuildManifest, TheBuildHasEverySubsystemAndBuiltinModule) {
    EXPECT_EQ(emu::missingComponents(ComponentCatalogue::instance().entries()), std::vector<std::string>{});
    EXPECT_EQ(emu::kernel::BuiltinModules::instance().missingRequired(), std::vector<std::u16string>{});
}

TEST(BuildManifest, ASubsystemLeftOutIsNamed) {
    auto entries = ComponentCatalogue::instance().entries();
    std::erase_if(entries, [](const auto& entry) {
        return entry.bootOrder == emu::boot_order::deviceManager || entry.bootOrder == emu::boot_order::services;
    });
    EXPECT_EQ(emu::missingComponents(entries), (std::vector<std::string>{"device manager", "services host"}));
    EXPECT_EQ(emu::missingComponents({}).size(), std::size(emu::boot_order::required));
}

}  // namespace
}  // namespace pelmora::testing
