// The applet's whole job as a user does it, each a script of scripts/applet run through the
// built `pelmora script` on a device root of its own: what the transcript's port listings show
// and that no PIN reaches the transcript or the debug output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_scenario.h"

namespace {

using pelmora::testing::btdRecord;
using pelmora::testing::scenarioName;
using pelmora::testing::ScriptScenario;

class AppletScenarioTest : public ::testing::TestWithParam<ScriptScenario> {};

TEST_P(AppletScenarioTest, EveryStepHoldsAndNoPinIsShown) {
    pelmora::testing::expectScenarioHolds("applet", GetParam());
}

const std::string scanner = "00809825a1b2";
const std::string gps = "0012ab34cd56";
// The PIN the scripts type, as text and as the bytes of its UTF-16 form.
const std::vector<std::string> pins = {"1234", "31003200330034"};

INSTANTIATE_TEST_SUITE_P(
    Scripts, AppletScenarioTest,
    ::testing::Values(
        // After the reboot both of the scanner's ports are registered again.
        ScriptScenario{"search_bind_restore.script",
                       {btdRecord(1, scanner), btdRecord(3, scanner)},
                       {},
                       pins},
        ScriptScenario{"remembered_pin.script", {}, {}, pins},
        // Listed while on COM7; the ports it left are free again.
        ScriptScenario{"change_port_and_delete.script",
                       {R"({"name":"COM7:")", btdRecord(1, gps)},
                       {R"({"name":"COM6:")", R"({"name":"COM0:")"},
                       pins},
        ScriptScenario{"settings.script", {}, {}, pins},
        ScriptScenario{"refused_openings.script", {}, {}, pins},
        ScriptScenario{"second_opening.script", {}, {}, pins},
        // The worker ended before it bound anything: no port was registered.
        ScriptScenario{"closed_during_search.script", {}, {R"("dll":"btd.dll")"}, pins}),
    scenarioName);

}  // namespace
