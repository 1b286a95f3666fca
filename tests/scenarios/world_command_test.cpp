// The neighbourhood from the command line and from scripts: `pelmora world`, the world steps,
// and a world.json that does not load stopping the boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "emulator/bluetooth/world.h"
#include "emulator/handheld/handheld.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pelmora::emu::bluetooth::World;

// Drives the built `pelmora` command against a temporary device root and checks how the
// neighbourhood of Bluetooth devices in its world.json is shown, replaced, refused and changed by
// script steps. Each test runs commands through the fixture, then compares their status and
// streams with the world loaded back from the root. Commands within one test share that root, so
// their order matters: an early `world` call sets up the state that later calls must replace or
// leave alone.
struct CommandRun {
    int status = -1;
    std::string out, err;
};

class WorldCommandTest : public ::testing::Test {
protected:
    fs::path root() const { return folder_ / "handheld"; }
    fs::path scripts() const { return fs::path(PELMORA_TESTS_DIR) / "scenarios/scripts"; }

    // The arguments go to the shell as they are, so callers quote paths themselves; --root is
    // added after them. Standard input comes from /dev/null, so a command that asks for input
    // meets end of file instead of hanging the test.
    CommandRun pelmora(const std::string& arguments) {
        const fs::path out = folder_ / "out.txt", err = folder_ / "err.txt";
        const std::string command = std::string(PELMORA_COMMAND) + " " + arguments + " --root '" +
                                    root().string() + "' >'" + out.string() + "' 2>'" +
                                    err.string() + "' </dev/null";
        CommandRun result;
        const int raw = std::system(command.c_str());
        // An exit code only exists if the shell exited normally; otherwise the result is -1, which
        // matches none of the expected values.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read(out);
        result.err = read(err);
        return result;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Loads the file again on every call, so each check sees what the last command left on disk
    // rather than an earlier copy.
    World rootWorld() { return World::load(root() / "world.json"); }

    pelmora::testing::TempFolder temp_{"pelmora-world"};
    // Depends on temp_ being declared, and so initialised, before it.
    const fs::path folder_ = temp_.path();
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(WorldCommandTest, PrintsTheNeighbourhoodWithPinsMasked) {
    const CommandRun shown = pelmora("world");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto document = nlohmann::json::parse(shown.out);
    ASSERT_FALSE(document["devices"].empty());
    // Counted so that the loop cannot pass by finding no PIN at all.
    int masked = 0;
    for (const auto& device : document["devices"])
        if (device.contains("pin")) {
            EXPECT_EQ(device["pin"], "***");
            ++masked;
        }
    EXPECT_GT(masked, 0) << "the default world has devices with PINs";
    for (const auto& device : World::defaultWorld().devices)
        if (!device.pin.empty()) {
            // Looked for with its quotes, as a whole JSON string: the same digits inside an
            // address or a longer number are not a leak.
            EXPECT_FALSE(contains(shown.out, "\"" + device.pin + "\""));
        }
}

TEST_F(WorldCommandTest, ReplacesTheNeighbourhoodOnlyWithAWholeWorld) {
    // Gives the root its default world first, so that the refusals below have something to leave
    // unchanged.
    ASSERT_EQ(pelmora("world").status, 0);
    const CommandRun refused = pelmora("world '" + (scripts() / "broken_world.json").string() + "'");
    EXPECT_EQ(refused.status, 2) << "a file that cannot be used";
    EXPECT_TRUE(contains(refused.err, "broken_world.json")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "devices[0].discoverable")) << refused.err;
    // One newline means the whole refusal is a single line.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE(contains(refused.err, "8642"));
    EXPECT_EQ(rootWorld().devices.size(), World::defaultWorld().devices.size());

    {
        // While another command runs the handheld, its world stays its own.
        pelmora::emu::Handheld running(root(), pelmora::emu::RootUse::poweredOn);
        const CommandRun refused = pelmora("world '" + (scripts() / "neighbourhood.json").string() + "'");
        EXPECT_EQ(refused.status, 2);
        EXPECT_TRUE(contains(refused.err, "is powered on by")) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
    EXPECT_EQ(rootWorld().devices.size(), World::defaultWorld().devices.size());

    const CommandRun replaced = pelmora("world '" + (scripts() / "neighbourhood.json").string() + "'");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(rootWorld().devices.size(), 2u);
    // Link keys are indexed by the address as a number: 00:12:ab:34:cd:56 is 0x0012ab34cd56.
    EXPECT_TRUE(rootWorld().radio.linkKeys.count(0x0012ab34cd56ull));
}

// install boots the handheld, world reads the file; run is covered, with a time limit, among
// the command line's tests.
TEST_F(WorldCommandTest, AWorldThatDoesNotLoadIsOneLineNamingTheFileAndTheField) {
    ASSERT_EQ(pelmora("world").status, 0);
    // copy_file creates no folders, so the `world` call above has to make the root first.
    // Overwriting is needed because that call may already have left a world.json.
    fs::copy_file(scripts() / "broken_world.json", root() / "world.json",
                  fs::copy_options::overwrite_existing);
    for (const char* command : {"install", "world"}) {
        SCOPED_TRACE(command);
        const CommandRun stopped = pelmora(command);
        EXPECT_EQ(stopped.status, 2);
        // The full path is expected, since here the faulty file is the root's own and not one
        // named on the command line.
        EXPECT_TRUE(contains(stopped.err, (root() / "world.json").string())) << stopped.err;
        EXPECT_TRUE(contains(stopped.err, "devices[0].discoverable")) << stopped.err;
        EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
        EXPECT_FALSE(contains(stopped.err + stopped.out, "8642"));
    }
}

TEST_F(WorldCommandTest, ScriptStepsReplaceTheWorldMoveDevicesAndExpectWhatTheStackHolds) {
    const CommandRun session = pelmora("script '" + (scripts() / "neighbourhood.script").string() + "'");
    EXPECT_EQ(session.status, 0) << session.out << session.err;
    EXPECT_FALSE(contains(session.out, "8642"));
    const World world = rootWorld();
    // Must stop the test on failure, as the next lines index both devices.
    ASSERT_EQ(world.devices.size(), 2u);
    EXPECT_FALSE(world.devices[0].inRange);
    EXPECT_TRUE(world.devices[1].inRange);

    const CommandRun broken = pelmora("script '" + (scripts() / "broken_world.script").string() + "'");
    // A world that fails to load inside a script is a failed step: status 1 with the message in
    // the transcript, where the `world` command gives 2 and writes to standard error.
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(contains(broken.out, "devices[0].discoverable")) << broken.out;
    EXPECT_FALSE(contains(broken.out, "8642"));
    // Still the two devices the first session left, as both sessions use the same root.
    EXPECT_EQ(rootWorld().devices.size(), 2u) << "a world that does not load changes nothing";
}

// Before the boot the stack has not read world.json: steps that read or move the
// neighbourhood refuse rather than answer from nothing.
TEST_F(WorldCommandTest, StepsOnTheNeighbourhoodNeedARunningHandheld) {
    for (const char* step : {"expect radio connectable", "expect nolinkkey 00:12:ab:34:cd:56",
                             "range 00:12:ab:34:cd:56 out"}) {
        SCOPED_TRACE(step);
        const fs::path script = folder_ / "before_boot.script";
        // The temporary stream closes at the end of this statement, so the step is on disk before
        // the command reads it. Each pass truncates the file and leaves one step in it.
        std::ofstream(script) << step << "\n";
        const CommandRun session = pelmora("script '" + script.string() + "'");
        // Status 1, not 2: the step is well formed and is refused only when it runs.
        EXPECT_EQ(session.status, 1);
        EXPECT_TRUE(contains(session.out, "expected a running handheld, found it is off")) << session.out;
    }
    EXPECT_TRUE(rootWorld().devices.front().inRange) << "the refused range step changed nothing";
}

}  // namespace
