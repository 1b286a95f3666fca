// Whole script sessions run through the built `pelmora script`, on a device root of their own.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "support/temp_folder.h"
#include "emulator/handheld/handheld.h"
#include "emulator/registry/registry.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

// Runs whole scripts through the built `pelmora script` command and judges them from outside: by
// exit status, by captured output and by what is left on the device root. The fixture gives each
// test a temporary folder holding that root and the two capture files, and its run helper returns
// status and both streams as one value. The cases cover a session that holds, one that stops at a
// failed expectation, and scripts refused before a step runs, told apart by exit codes 0, 1 and 2.
struct SessionRun {
    int status = -1;
    std::string out;
    std::string err;
};

class ScriptScenarioTest : public ::testing::Test {
protected:
    // Inside the temporary folder but not created here, so a test can tell whether the command
    // itself made it.
    fs::path root() const { return folder_ / "handheld"; }

    // Goes through the shell, with both streams redirected to files that the next run in the same
    // test overwrites. Paths sit in single quotes, so a space in them is harmless but a single
    // quote would end the argument early.
    SessionRun run(const std::string& script) {
        const fs::path out = folder_ / "out.txt", err = folder_ / "err.txt";
        const std::string command = std::string(PELMORA_COMMAND) + " script '" +
                                    (fs::path(PELMORA_TESTS_DIR) / "scenarios/scripts" / script)
                                        .string() +
                                    "' --root '" + root().string() + "' >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        SessionRun result;
        const int raw = std::system(command.c_str());
        // system() returns a wait status, not an exit code: exit 2 arrives encoded and has to be
        // unpacked. A shell that did not exit normally counts as -1, which no test expects.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read(out);
        result.err = read(err);
        return result;
    }

    // Binary mode keeps the bytes as written. A file that cannot be opened reads as empty text.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    pelmora::testing::TempFolder temp_{"pelmora-scenario"};
    // Initialised from temp_, so it must stay declared after it: members are built in declaration
    // order.
    const fs::path folder_ = temp_.path();
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(ScriptScenarioTest, RestoreAndRearmHoldsEveryStep) {
    const SessionRun result = run("restore_and_rearm.script");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "every step held"));
    // The listing: the built-in drivers, then the restored ports; COM3 belongs to the infrared
    // driver, so the binding that asked for it is gone.
    EXPECT_TRUE(contains(result.out, R"({"name":"COM3:","handle":)"));
    // The fragment stops after the opening quote of the terminal value, so that value may be
    // anything. This port has a fixed channel and a null service; the next has channel 0 and a
    // service UUID.
    EXPECT_TRUE(contains(result.out, R"("dll":"btd.dll","channel":1,"device":"0012ab34cd56","uuidService":"{00000000-0000-0000-0000-000000000000}","terminal":")"));
    EXPECT_TRUE(contains(result.out, R"("dll":"btd.dll","channel":0,"device":"00809825a1b2","uuidService":"{00000003-0000-1000-8000-00805F9B34FB}","terminal":")"));
    EXPECT_FALSE(contains(result.out, R"("device":"000b0d4e7f10")"));
    EXPECT_TRUE(contains(result.out, "line 18: expect pin 00:12:ab:34:cd:56 ***"));
    // The second form is the same PIN as hex bytes: the characters 4, 3, 2, 1 are 34, 33, 32, 31.
    const bool pinShown = contains(result.out + result.err, "4321") ||
                          contains(result.out + result.err, "34333231");
    EXPECT_FALSE(pinShown) << "a PIN reached the transcript";
    const bool pinLogged = contains(read(root() / "debug.log"), "4321");
    EXPECT_FALSE(pinLogged) << "a PIN reached the debug output";

    // The root stays as the script left it.
    pelmora::emu::Handheld handheld(root());
    // Reads the root afresh after the command has exited, so only what was saved there counts. The
    // key name is the address with the channel in brackets, (1) matching channel 1 in the listing
    // above.
    auto& registry = handheld.get<pelmora::emu::registry::Registry>();
    EXPECT_TRUE(registry.keyExists(HKEY_LOCAL_MACHINE,
                                   u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)"));
    EXPECT_FALSE(registry.keyExists(HKEY_LOCAL_MACHINE,
                                    u"ControlPanel\\Kastrovane\\Device\\000b0d4e7f10(3)"));
}

TEST_F(ScriptScenarioTest, InstallEachLanguageThenRemove) {
    const SessionRun result = run("install_languages.script");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Each installation greets the user in its own language, in the order installed.
    const auto german = result.out.find("[Pelmora] F\xc3\xbchren Sie einen Soft-Reset");
    ASSERT_NE(german, std::string::npos) << result.out;
    // The search starts at the German greeting, so a French one printed earlier would not satisfy
    // it.
    EXPECT_NE(result.out.find("[Pelmora] Effectuez une r\xc3\xa9initialisation", german),
              std::string::npos)
        << result.out;
    EXPECT_FALSE(fs::exists(root() / "Windows" / "Pelmora_Resources.dll"));
    EXPECT_FALSE(fs::exists(root() / "Windows" / "pelmoracpl.cpl"));
}

TEST_F(ScriptScenarioTest, FailedExpectationStopsWithWhatWasExpectedAndFound) {
    const SessionRun result = run("wrong_pin.script");
    // Status 1 is a script that started and failed at a step; one that cannot start gives 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.out,
                         "FAILED: expected the PIN *** for 00:12:ab:34:cd:56, found another PIN "
                         "(4 bytes)"))
        << result.out;
    EXPECT_FALSE(contains(result.out, "never reached")) << "ran on after the failure";
    EXPECT_FALSE(contains(result.out, "9999"));
}

TEST_F(ScriptScenarioTest, ScriptErrorsNameTheLineAndRunNothing) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"unknown_step.script", "unknown_step.script: line 3: unknown step \"frobnicate\""},
        {"bad_address.script", "bad_address.script: line 2: ADDR must be colon text"},
        {"missing.script", "missing.script: cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const SessionRun result = run(c.script);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_TRUE(result.out.empty()) << "a step ran: " << result.out;
        // All three scripts share one root path, so a root made by an earlier one would fail the
        // later ones as well.
        EXPECT_FALSE(fs::exists(root())) << "a root was made for a script that cannot run";
    }
}

}  // namespace
