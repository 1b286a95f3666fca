// Finding, pairing and binding as a user meets it: a lone device bound at the end of its search,
// a wrong PIN, a device without a serial port. Each is a script of scripts/discovery run through
// the built `pelmora script` on a device root of its own, checked for what the port listings
// show and for no PIN in the transcript or the debug output.
#include <gtest/gtest.h>

#include <string>

#include "script_scenario.h"

namespace {

using pelmora::testing::btdRecord;
using pelmora::testing::scenarioName;
using pelmora::testing::ScriptScenario;

class DiscoveryScenarioTest : public ::testing::TestWithParam<ScriptScenario> {};

TEST_P(DiscoveryScenarioTest, EveryStepHoldsAndNoPinIsShown) {
    pelmora::testing::expectScenarioHolds("discovery", GetParam());
}

const std::string scanner = "00809825a1b2";
const std::string gps = "0012ab34cd56";
const std::string headset = "001e3c9a0d21";

INSTANTIATE_TEST_SUITE_P(
    Scripts, DiscoveryScenarioTest,
    ::testing::Values(
        // Bound at the end of the search with the candidate PIN, and registered again at boot.
        ScriptScenario{"lone_device_bound.script", {btdRecord(1, gps)}, {}, {"0000"}},
        // The wrong PIN bound nothing; the right one both of the scanner's ports.
        ScriptScenario{"refused_pin.script",
                          {R"({"name":"COM9:")", R"({"name":"COM8:")", btdRecord(1, scanner),
                           btdRecord(3, scanner)},
                          {},
                          {"9999", "1234"}},
        // The headset paired but got no port; the GPS receiver bound before it keeps its own.
        ScriptScenario{"no_serial_port.script",
                          {btdRecord(1, gps)},
                          {R"("device":")" + headset + "\""},
                          {"0000"}},
        // Found once it is discoverable, and no longer once it is hidden again; nothing bound.
        ScriptScenario{"hidden_device.script", {}, {}, {}}),
    scenarioName);

}  // namespace
