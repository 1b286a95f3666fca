// One command at a time powers a root on; registry commands share it; commands that race to
// make a new root both get it and lose nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "emulator/core/handheld.h"
#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::emu::Handheld;
using pelmora::emu::RootError;
using pelmora::emu::RootUse;
using pelmora::testing::PelmoraProcess;
using pelmora::testing::runPelmora;
using pelmora::testing::TempFolder;

// Writes a registry file with one key and one value. The arguments "First" and "a" give the key
// HKEY_LOCAL_MACHINE\Software\First holding "a"="written". Binary mode keeps the line ends exactly
// as spelled, and the temporary stream closes at the end of the statement, so the file is complete
// before a command reads it.
void writeRegFile(const fs::path& file, const std::string& key, const std::string& value) {
    std::ofstream(file, std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\" << key << "]\r\n\"" << value
        << "\"=\"written\"\r\n";
}

TEST(PowerLock, SecondCommandThatPowersTheRootOnIsRefusedNamingTheHolder) {
    TempFolder temp;
    const fs::path root = temp.path() / "handheld";
    std::ofstream(temp.path() / "boot.script") << "boot\n";
    // The holder lives in the test's own process, which is why the expected refusal carries
    // getpid(). The unique_ptr lets the test give the root up halfway with reset().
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
        // Element 2 is the subcommand, after "--root" and its path.
        SCOPED_TRACE(arguments[2]);
        const auto result = runPelmora(arguments, temp.path(), std::chrono::seconds(20));
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, ::testing::StartsWith(refusal)) << result.err;
        // Exactly one newline means the refusal is a single line, with no further errors after it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // Four refused commands must not have disturbed the handheld that holds the root.
    EXPECT_TRUE(holder->running());

    // The registry is shared with the running handheld.
    writeRegFile(temp.path() / "shared.reg", "Shared", "while running");
    // Import and export run as separate processes, so the exported value must have passed through
    // the root they share, while the holder is still on.
    EXPECT_EQ(runPelmora({"--root", root, "reg", "import", temp.path() / "shared.reg"}, temp.path()).status, 0);
    const auto exported = runPelmora({"--root", root, "reg", "export", "--regedit4",
                                      "HKEY_LOCAL_MACHINE\\Software\\Shared"},
                                     temp.path());
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_THAT(exported.out, ::testing::HasSubstr("\"while running\"=\"written\""));

    // Once the holder is gone, the next command powers it on.
    holder.reset();
    // The same script command that ended with status 2 above now ends with 0.
    const auto after = runPelmora({"--root", root, "script", temp.path() / "boot.script"}, temp.path());
    EXPECT_EQ(after.status, 0) << after.err;
}

TEST(PowerLock, CommandsRacingToMakeANewRootBothSucceedAndKeepTheirWrites) {
    TempFolder temp;
    writeRegFile(temp.path() / "a.reg", "First", "a");
    writeRegFile(temp.path() / "b.reg", "Second", "b");
    // A single round might not collide, so the race is run eight times. Each round names a fresh
    // root, because only a root that does not exist yet has to be made.
    for (int race = 0; race < 8; ++race) {
        SCOPED_TRACE("race " + std::to_string(race));
        const fs::path root = temp.path() / ("handheld-" + std::to_string(race));
        // Both processes are started before either is waited for; waiting in between would remove
        // the race.
        PelmoraProcess first({"--root", root, "reg", "import", temp.path() / "a.reg"}, temp.path());
        PelmoraProcess second({"--root", root, "reg", "import", temp.path() / "b.reg"}, temp.path());
        const auto a = first.wait();
        const auto b = second.wait();
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        // Exporting the parent key covers both First and Second, so a write lost by either command
        // shows up as a missing value.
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

}  // namespace
