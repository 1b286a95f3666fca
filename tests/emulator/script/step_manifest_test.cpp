// A build that leaves a step's source out is refused when a session starts, instead of failing
// its scripts as "unknown step".
#include <gtest/gtest.h>

#include <stdexcept>

#include "emulator/script/step_registry.h"

namespace pelmora::testing {
namespace {

using emu::script::StepRegistry;

// Checks the list of required steps against a registry, first the process-wide one that this build
// fills, then a local one filled by hand with two names left out. The second test leaves the
// shared instance alone, so neither depends on the other.
TEST(StepManifest, TheBuildHasEveryStep) {
    EXPECT_EQ(StepRegistry::instance().missingRequired(), std::vector<std::string>{});
    EXPECT_NO_THROW(emu::script::requireEveryStep(StepRegistry::instance()));
}

TEST(StepManifest, AStepLeftOutIsNamedAndRefused) {
    StepRegistry registry;
    for (const auto name : emu::script::requiredSteps)
        if (name != "expect pin" && name != "show") {
            emu::script::StepDefinition step;
            step.name = std::string(name);
            registry.add(std::move(step));
        }
    // Vectors compare in order, so "expect pin" has to be reported before "show".
    EXPECT_EQ(registry.missingRequired(), (std::vector<std::string>{"expect pin", "show"}));
    try {
        emu::script::requireEveryStep(registry);
        ADD_FAILURE() << "a registry without two required steps was accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "the script engine is built without its steps expect pin, show: every step's "
                     "source belongs in the engine library");
    }
    // A new registry starts out empty, so its missing count equals the length of the whole list.
    EXPECT_EQ(StepRegistry().missingRequired().size(), std::size(emu::script::requiredSteps));
}

}  // namespace
}  // namespace pelmora::testing
