/*
 * Runs a scenario script through the built command under a temporary root, then judges the run by
 * its exit status, its printed text and the debug log left in that root. The expected and
 * forbidden texts are looked for in the whole transcript, the PINs in the log and in the
 * transcript less its port listings. The last two functions build a record fragment to search for
 * and a test name from a script's file name.
 */
#include "script_scenario.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

#include "support/pelmora_command.h"
#include "support/temp_folder.h"

namespace pelmora::testing {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

void expectScenarioHolds(const std::string& folder, const ScriptScenario& scenario) {
    TempFolder temp("pelmora-" + folder + "-scenario");
    const fs::path root = temp.path() / "handheld";
    const fs::path out = temp.path() / "out.txt", err = temp.path() / "err.txt";
    const std::string command =
        std::string(PELMORA_COMMAND) + " script '" +
        (fs::path(PELMORA_TESTS_DIR) / "scenarios/scripts" / folder / scenario.script).string() +
        "' --root '" + root.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    // Both streams are joined, so a listed part may come from either and a PIN in either fails.
    const std::string transcript = readWholeFile(out) + readWholeFile(err);
    ASSERT_TRUE(WIFEXITED(raw)) << transcript;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << transcript;
    EXPECT_TRUE(holds(transcript, "every step held")) << transcript;
    for (const auto& part : scenario.listed)
        EXPECT_TRUE(holds(transcript, part)) << part << "\n" << transcript;
    for (const auto& part : scenario.notListed)
        EXPECT_FALSE(holds(transcript, part)) << part << "\n" << transcript;

    const std::string debug = readWholeFile(root / "debug.log");
    // An empty log would let the PIN checks below pass without proving anything.
    ASSERT_FALSE(debug.empty());
    for (const auto& pin : scenario.pins) {
        EXPECT_FALSE(holds(withoutPortListings(transcript), pin)) << "a PIN reached the transcript";
        EXPECT_FALSE(holds(debug, pin)) << "a PIN reached the debug output";
    }
}

// A fragment without braces, so it matches inside a longer record: channel 3 gives
// "dll":"btd.dll","channel":3,"device":"..." in exactly this field order.
std::string btdRecord(int channel, const std::string& device) {
    return R"("dll":"btd.dll","channel":)" + std::to_string(channel) + R"(,"device":")" + device +
           "\"";
}

std::string scenarioName(const ::testing::TestParamInfo<ScriptScenario>& info) {
    const std::string script = info.param.script;
    std::string camel;
    bool upper = true;
    // Underscores are dropped because test names take letters and digits: applet_pictures.script
    // becomes AppletPictures.
    for (char c : script.substr(0, script.find('.'))) {
        if (c == '_') {
            upper = true;
            continue;
        }
        camel += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return camel;
}

}  // namespace pelmora::testing
