// Finding, pairing and binding as a user meets it: a lone device bound at the end of its search,
// a wrong PIN, a device without a serial port. Each is a script of scripts/discovery run through
// the built `pelmora script` on a device root of its own, checked for what the port listings
// show and for no PIN in the transcript or the debug output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The transcript without its port listings, whose handles and class ids could hold any digits.
std::string withoutPortListings(const std::string& transcript) {
    std::istringstream lines(transcript);
    std::string kept, line;
    while (std::getline(lines, line))
        if (!line.starts_with("{\"name\"")) kept += line + "\n";
    return kept;
}

std::string portRecord(int channel, const std::string& device) {
    return R"("dll":"btd.dll","channel":)" + std::to_string(channel) + R"(,"device":")" + device +
           "\"";
}

struct DiscoveryScenario {
    const char* script;
    std::vector<std::string> listed;     // in the transcript
    std::vector<std::string> notListed;  // nowhere in it
    std::vector<std::string> pins;       // typed in the script, shown nowhere
};

class DiscoveryScenarioTest : public ::testing::TestWithParam<DiscoveryScenario> {
protected:
    pelmora::testing::TempFolder temp_{"pelmora-discovery-scenario"};
};

TEST_P(DiscoveryScenarioTest, EveryStepHoldsAndNoPinIsShown) {
    const DiscoveryScenario& scenario = GetParam();
    const fs::path folder = temp_.path(), root = folder / "handheld";
    const fs::path out = folder / "out.txt", err = folder / "err.txt";
    const std::string command =
        std::string(PELMORA_COMMAND) + " script '" +
        (fs::path(PELMORA_TESTS_DIR) / "scenarios/scripts/discovery" / scenario.script).string() +
        "' --root '" + root.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    const std::string transcript = readFile(out) + readFile(err);
    ASSERT_TRUE(WIFEXITED(raw)) << transcript;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << transcript;
    EXPECT_TRUE(holds(transcript, "every step held")) << transcript;
    for (const auto& part : scenario.listed) EXPECT_TRUE(holds(transcript, part)) << part;
    for (const auto& part : scenario.notListed) EXPECT_FALSE(holds(transcript, part)) << part;

    const std::string debug = readFile(root / "debug.log");
    ASSERT_FALSE(debug.empty());
    for (const auto& pin : scenario.pins) {
        EXPECT_FALSE(holds(withoutPortListings(transcript), pin)) << "a PIN reached the transcript";
        EXPECT_FALSE(holds(debug, pin)) << "a PIN reached the debug output";
    }
}

const std::string scanner = "00809825a1b2";
const std::string gps = "0012ab34cd56";
const std::string headset = "001e3c9a0d21";

INSTANTIATE_TEST_SUITE_P(
    Scripts, DiscoveryScenarioTest,
    ::testing::Values(
        // Bound at the end of the search with the candidate PIN, and registered again at boot.
        DiscoveryScenario{"lone_device_bound.script", {portRecord(1, gps)}, {}, {"0000"}},
        // The wrong PIN bound nothing; the right one both of the scanner's ports.
        DiscoveryScenario{"refused_pin.script",
                          {R"({"name":"COM9:")", R"({"name":"COM8:")", portRecord(1, scanner),
                           portRecord(3, scanner)},
                          {},
                          {"9999", "1234"}},
        // The headset paired but got no port; the GPS receiver bound before it keeps its own.
        DiscoveryScenario{"no_serial_port.script",
                          {portRecord(1, gps)},
                          {R"("device":")" + headset + "\""},
                          {"0000"}}),
    [](const ::testing::TestParamInfo<DiscoveryScenario>& info) {
        std::string name = info.param.script;
        std::string camel;
        bool upper = true;
        for (char c : name.substr(0, name.find('.'))) {
            if (c == '_') {
                upper = true;
                continue;
            }
            camel += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
        return camel;
    });

}  // namespace
