// The applet's whole job as a user does it, each a script of scripts/applet run through the
// built `pelmora script` on a device root of its own: what the transcript's port listings show
// and that no PIN reaches the transcript or the debug output.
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

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The transcript without its port listings, whose handle numbers could hold any digits.
std::string withoutListings(const std::string& transcript) {
    std::istringstream lines(transcript);
    std::string kept, line;
    while (std::getline(lines, line))
        if (!line.starts_with("{\"name\"")) kept += line + "\n";
    return kept;
}

// A bound port in a `ports` listing: the btd.dll record with its channel and device.
std::string btdRecord(int channel, const std::string& device) {
    return R"("dll":"btd.dll","channel":)" + std::to_string(channel) + R"(,"device":")" + device + "\"";
}

struct Scenario {
    const char* script;
    std::vector<std::string> listed;     // in the transcript
    std::vector<std::string> notListed;  // nowhere in the transcript
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.script; }

class AppletScenarioTest : public ::testing::TestWithParam<Scenario> {
protected:
    pelmora::testing::TempFolder temp_{"pelmora-applet-scenario"};
};

TEST_P(AppletScenarioTest, EveryStepHoldsAndNoPinIsShown) {
    const Scenario& scenario = GetParam();
    const fs::path folder = temp_.path(), root = folder / "handheld";
    const fs::path out = folder / "out.txt", err = folder / "err.txt";
    const std::string command =
        std::string(PELMORA_COMMAND) + " script '" +
        (fs::path(PELMORA_TESTS_DIR) / "scenarios/scripts/applet" / scenario.script).string() +
        "' --root '" + root.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    const std::string transcript = read(out) + read(err);
    ASSERT_TRUE(WIFEXITED(raw)) << transcript;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << transcript;
    EXPECT_TRUE(contains(transcript, "every step held")) << transcript;
    for (const auto& line : scenario.listed) EXPECT_TRUE(contains(transcript, line)) << line << "\n" << transcript;
    for (const auto& line : scenario.notListed) EXPECT_FALSE(contains(transcript, line)) << line << "\n" << transcript;

    // The PINs of the devices, as text and as the bytes of their UTF-16 form.
    const std::string debug = read(root / "debug.log");
    for (const std::string pin : {"1234", "31003200330034"}) {
        EXPECT_FALSE(contains(withoutListings(transcript), pin)) << "a PIN reached the transcript";
        EXPECT_FALSE(contains(debug, pin)) << "a PIN reached the debug output";
    }
}

const std::string scanner = "00809825a1b2";
const std::string gps = "0012ab34cd56";

INSTANTIATE_TEST_SUITE_P(
    Scripts, AppletScenarioTest,
    ::testing::Values(
        // After the reboot both of the scanner's ports are registered again.
        Scenario{"search_bind_restore.script", {btdRecord(1, scanner), btdRecord(3, scanner)}, {}},
        Scenario{"remembered_pin.script", {}, {}},
        // Listed while on COM7; the ports it left are free again.
        Scenario{"change_port_and_delete.script",
                 {R"({"name":"COM7:")", btdRecord(1, gps)},
                 {R"({"name":"COM6:")", R"({"name":"COM0:")"}},
        Scenario{"settings.script", {}, {}},
        Scenario{"refused_openings.script", {}, {}},
        Scenario{"second_opening.script", {}, {}},
        // The worker ended before it bound anything: no port was registered.
        Scenario{"closed_during_search.script", {}, {R"("dll":"btd.dll")"}}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
        std::string name = info.param.script;
        name = name.substr(0, name.find('.'));
        std::string camel;
        bool upper = true;
        for (char c : name) {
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
