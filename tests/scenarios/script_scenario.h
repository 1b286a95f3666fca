// A scripted session of scripts/FOLDER run through the built `pelmora script` on a device root
// of its own, as a user would run it: what its transcript must and must not show, and the PINs
// it types, which reach neither the transcript nor the debug output.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelmora::testing {

struct ScriptScenario {
    const char* script;
    std::vector<std::string> listed;     // in the transcript
    std::vector<std::string> notListed;  // nowhere in the transcript
    std::vector<std::string> pins;       // as text, or as the bytes of their UTF-16 form
};

inline void PrintTo(const ScriptScenario& scenario, std::ostream* out) { *out << scenario.script; }

// Runs scripts/`folder`/scenario.script and checks that every step held and what it showed.
void expectScenarioHolds(const std::string& folder, const ScriptScenario& scenario);

// A bound port in a `ports` listing: the btd.dll record with its channel and device.
std::string btdRecord(int channel, const std::string& device);

// "search_bind_restore.script" is the test named SearchBindRestore.
std::string scenarioName(const ::testing::TestParamInfo<ScriptScenario>& info);

}  // namespace pelmora::testing
