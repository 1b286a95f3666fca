// One command at a time powers a root on; registry commands share it; commands that race to
// make a new root both get it and lose nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <thread>

#include <filesystem>
#include <fstream>
#include <memory>

#include "emulator/handheld/handheld.h"
#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::emu::Handheld;
using pelmora::emu::RootError;
using pelmora::emu::RootUse;
using pelmora::testing::PelmoraProcess;
using pelmora::testing::runPelmora;
using pelmora::testing::TempFolder;

void writeRegFile(const fs::path& file, const std::string& key, const std::string& value) {
    std::ofstream(file, std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\" << key << "]\r\n\"" << value
        << "\"=\"written\"\r\n";
}

TEST(PowerLock, SecondCommandThatPowersTheRootOnIsRefusedNamingTheHolder) {
    TempFolder temp;
    const fs::path root = temp.path() / "handheld";
    std::ofstream(temp.path() / "boot.script") << "boot\n";
    auto holder = std::make_unique<Handheld>(root, RootUse::poweredOn);
    holder->boot();

    const std::string refusal = "pelmora: the handheld at " + root.string() +
                                " is powered on by process " + std::to_string(::getpid());
    const std::vector<std::vector<std::string>> powering = {
        {"--root", root, "run"},
        {"--root", root, "script", temp.path() / "boot.script"},
        {"--root", root, "install"},
        {"--root", root, "uninstall"},
    };
    for (const auto& arguments : powering) {
        SCOPED_TRACE(arguments[2]);
        const auto result = runPelmora(arguments, temp.path(), std::chrono::seconds(20));
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, ::testing::StartsWith(refusal)) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(holder->running());

    // The registry is shared with the running handheld.
    writeRegFile(temp.path() / "shared.reg", "Shared", "while running");
    EXPECT_EQ(runPelmora({"--root", root, "reg", "import", temp.path() / "shared.reg"}, temp.path()).status, 0);
    const auto exported = runPelmora({"--root", root, "reg", "export", "--regedit4",
                                      "HKEY_LOCAL_MACHINE\\Software\\Shared"},
                                     temp.path());
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_THAT(exported.out, ::testing::HasSubstr("\"while running\"=\"written\""));

    // Once the holder is gone, the next command powers it on.
    holder.reset();
    const auto after = runPelmora({"--root", root, "script", temp.path() / "boot.script"}, temp.path());
    EXPECT_EQ(after.status, 0) << after.err;
}

TEST(PowerLock, CommandsRacingToMakeANewRootBothSucceedAndKeepTheirWrites) {
    TempFolder temp;
    writeRegFile(temp.path() / "a.reg", "First", "a");
    writeRegFile(temp.path() / "b.reg", "Second", "b");
    for (int race = 0; race < 8; ++race) {
        SCOPED_TRACE("race " + std::to_string(race));
        const fs::path root = temp.path() / ("handheld-" + std::to_string(race));
        PelmoraProcess first({"--root", root, "reg", "import", temp.path() / "a.reg"}, temp.path());
        PelmoraProcess second({"--root", root, "reg", "import", temp.path() / "b.reg"}, temp.path());
        const auto a = first.wait();
        const auto b = second.wait();
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        const auto exported = runPelmora({"--root", root, "reg", "export", "--regedit4",
                                          "HKEY_LOCAL_MACHINE\\Software"},
                                         temp.path());
        EXPECT_THAT(exported.out, ::testing::HasSubstr("\"a\"=\"written\"")) << exported.err;
        EXPECT_THAT(exported.out, ::testing::HasSubstr("\"b\"=\"written\"")) << exported.err;
    }
    // No staging folder is left over.
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_EQ(entry.path().filename().string().find(".making"), std::string::npos)
            << entry.path();
}

// Every kind of command at once on a root that does not exist yet: two imports, and two scripts
// that power the handheld on and import while it runs. The imports always succeed; of the two
// scripts one may be refused for the lock, on one line, and then changes nothing. Whatever
// succeeded is in the registry afterwards.
TEST(PowerLock, AllKindsOfCommandRacingOnANewRootLoseNoAcknowledgedWrite) {
    TempFolder temp;
    const std::vector<std::string> values = {"a", "b", "c", "d"};
    for (const auto& value : values) writeRegFile(temp.path() / (value + ".reg"), "Race" + value, value);
    std::ofstream(temp.path() / "c.script") << "boot\nreg import c.reg\nshutdown\n";
    std::ofstream(temp.path() / "d.script") << "boot\nreg import d.reg\n";
    for (int race = 0; race < 12; ++race) {
        SCOPED_TRACE("race " + std::to_string(race));
        const fs::path root = temp.path() / ("handheld-" + std::to_string(race));
        const std::string refusal = "pelmora: the handheld at " + root.string() + " is powered on by ";
        std::vector<std::unique_ptr<PelmoraProcess>> commands;
        for (const std::string& value : values) {
            const bool script = value == "c" || value == "d";
            std::vector<std::string> arguments = {"--root", root};
            if (script) arguments.insert(arguments.end(), {"script", temp.path() / (value + ".script")});
            else arguments.insert(arguments.end(), {"reg", "import", temp.path() / (value + ".reg")});
            commands.push_back(std::make_unique<PelmoraProcess>(arguments, temp.path()));
        }
        std::vector<bool> acknowledged;
        int scriptsRun = 0;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const auto result = commands[i]->wait(std::chrono::seconds(20));
            const bool script = i >= 2;
            if (script && result.status == 2 && result.err.starts_with(refusal)) {
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
                acknowledged.push_back(false);
                continue;
            }
            EXPECT_EQ(result.status, 0) << values[i] << ": " << result.err;
            EXPECT_EQ(result.err, "") << values[i];
            acknowledged.push_back(result.status == 0);
            scriptsRun += script && result.status == 0;
        }
        EXPECT_GE(scriptsRun, 1) << "both scripts refused, yet one of them held the lock";
        const auto exported = runPelmora({"--root", root, "reg", "export", "--regedit4",
                                          "HKEY_LOCAL_MACHINE\\Software"},
                                         temp.path());
        ASSERT_EQ(exported.status, 0) << exported.err;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const bool written = exported.out.find("\"" + values[i] + "\"=\"written\"") != std::string::npos;
            EXPECT_EQ(written, bool(acknowledged[i])) << values[i] << (written ? " written though refused" : " lost");
        }
    }
}

// A command killed while it makes a new root leaves either no root or a whole one under the
// root's name, never a half-made folder that the next command would have to refuse or clear.
TEST(PowerLock, CommandKilledWhileItMakesARootLeavesNoHalfMadeRoot) {
    TempFolder temp;
    writeRegFile(temp.path() / "after.reg", "After", "kept");
    const auto staging = [](const fs::path& parent) {
        for (const auto& entry : fs::directory_iterator(parent))
            if (entry.path().filename().string().find(".making") != std::string::npos) return true;
        return false;
    };
    constexpr int trials = 20;
    int killedWhileMaking = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const fs::path parent = temp.path() / ("trial-" + std::to_string(trial));
        fs::create_directory(parent);
        const fs::path root = parent / "handheld";
        PelmoraProcess command({"--root", root, "reg", "export", "-o", "/dev/null"}, temp.path());
        // Once the making has begun, a little later at each trial: early ones fall inside it,
        // late ones after the root stands, however fast this machine is.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!staging(parent) && !fs::exists(root) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * trial));
        command.signal(SIGKILL);
        command.wait();
        if (fs::exists(root)) {
            EXPECT_TRUE(fs::is_regular_file(root / ".factory-image")) << "a half-made root";
        }
        killedWhileMaking += staging(parent);

        const auto next = runPelmora({"--root", root, "reg", "import", temp.path() / "after.reg"}, temp.path());
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_TRUE(fs::is_regular_file(root / ".factory-image"));
    }
    // Some kills fell inside the making (they left its temporary folder), or the trials tried
    // nothing.
    EXPECT_GT(killedWhileMaking, 0);
}

}  // namespace
