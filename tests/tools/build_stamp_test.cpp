// tools/build skips the package and build checks while nothing changed since a build that
// succeeded, and runs them whenever anything might have. Here it runs in a tree of its own,
// with stand-ins for ensure-deps and cmake that only note that they ran.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::readWholeFile;
using pelmora::testing::TempFolder;

// Creates missing parent folders, so callers can name a path in a tree that does not exist yet.
// The stream is a temporary, closed at the end of its statement, so the text is on disk before the
// file is made executable and run.
void writeScript(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/usr/bin/env bash\n" << text;
    fs::permissions(file, fs::perms::owner_all);
}

class BuildStamp : public ::testing::Test {
protected:
    BuildStamp() {
        fs::create_directories(top / "tools");
        fs::copy_file(fs::path(PELMORA_TESTS_DIR) / "../tools/build", top / "tools/build");
        writeScript(top / "tools/ensure-deps", "echo checked >>'" + log.string() + "'\n");
        // The script's exit status is that of its last test: 0 normally, 1 while a file named
        // `fail` exists in the temp folder. "built" is noted first, so a failing build still
        // counts as having run.
        writeScript(bin / "cmake",
                    "echo built >>'" + log.string() + "'\n"
                    "[[ ! -e '" + (temp.path() / "fail").string() + "' ]]\n");
        fs::create_directories(top / "emulator");
        fs::create_directories(top / ".git");
        std::ofstream(top / "CMakeLists.txt") << "project(x)\n";
        std::ofstream(top / "emulator/main.cpp") << "int main() {}\n";
        writeScript(top / "build/emulator/pelmora", "");
        std::ofstream(top / "build/build.ninja") << "\n";
    }

    // Runs tools/build with `targets`; true when it ran the full check (ensure-deps and cmake).
    bool checks(const std::string& targets = "pelmora") {
        // The log is only appended to, so without this an earlier call's lines would make a
        // skipped run look like a full one.
        fs::remove(log);
        // `bin` comes first in PATH, so its cmake hides an installed one. `targets` is left
        // unquoted: an empty string passes no argument at all.
        const std::string command = "PATH='" + bin.string() + "':\"$PATH\" '" +
                                    (top / "tools/build").string() + "' " + targets + " 2>/dev/null";
        const int raw = std::system(command.c_str());
        const bool succeeded = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
        const std::string ran = readWholeFile(log);
        if (ran.empty()) {
            EXPECT_TRUE(succeeded) << "a skipped build must report success";
        }
        // Also holds the order, and one run of each. A failing exit status is accepted here,
        // because AFailedBuildLeavesNoStamp provokes one.
        EXPECT_TRUE(ran.empty() || ran == "checked\nbuilt\n") << ran;
        return !ran.empty();
    }

    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    TempFolder temp;
    const fs::path top = temp.path() / "tree";
    const fs::path bin = temp.path() / "bin";
    const fs::path log = temp.path() / "ran";
};

TEST_F(BuildStamp, ChecksAgainOnlyWhenSomethingMayHaveChanged) {
    ASSERT_TRUE(checks()) << "the first build has no stamp";
    EXPECT_FALSE(checks()) << "nothing changed";

    struct Case {
        const char* change;
        std::function<void(const fs::path&)> make;
        bool checksAgain;
    };
    // The cases share one tree and build on each other: new.cpp is added, renamed to old.cpp, then
    // removed. Each full check succeeds and so renews the stamp, leaving the next case only its
    // own change to detect. The removed program comes last because nothing here puts it back.
    const Case cases[] = {
        {"a source edited", [](const fs::path& t) { std::ofstream(t / "emulator/main.cpp") << "//\n"; }, true},
        {"a file added", [](const fs::path& t) { std::ofstream(t / "emulator/new.cpp"); }, true},
        {"a file renamed", [](const fs::path& t) { fs::rename(t / "emulator/new.cpp", t / "emulator/old.cpp"); }, true},
        {"a file removed", [](const fs::path& t) { fs::remove(t / "emulator/old.cpp"); }, true},
        {"a folder added", [](const fs::path& t) { fs::create_directory(t / "common"); }, true},
        {"the top file edited", [](const fs::path& t) { std::ofstream(t / "CMakeLists.txt") << "\n"; }, true},
        {"an output written", [](const fs::path& t) { std::ofstream(t / "build/emulator/x.o"); }, false},
        {"git's own files written", [](const fs::path& t) { std::ofstream(t / ".git/index"); }, false},
        {"the program removed", [](const fs::path& t) { fs::remove(t / "build/emulator/pelmora"); }, true},
    };
    for (const auto& c : cases) {
        c.make(top);
        EXPECT_EQ(checks(), c.checksAgain) << c.change;
    }
}

TEST_F(BuildStamp, AFailedBuildLeavesNoStamp) {
    std::ofstream(temp.path() / "fail");
    EXPECT_TRUE(checks());
    fs::remove(temp.path() / "fail");
    // The tree's sources are the same as in the failed run, so only the lack of a success can
    // cause this check.
    EXPECT_TRUE(checks()) << "the failed build must be tried again";
    EXPECT_FALSE(checks());
}

TEST_F(BuildStamp, AWholeBuildAnswersForEveryTargetButNotTheOtherWayRound) {
    ASSERT_TRUE(checks("pelmora"));
    EXPECT_TRUE(checks("")) << "the whole build was never made";
    EXPECT_FALSE(checks(""));
    EXPECT_FALSE(checks("pelmora"));
    // test_tools was never asked for by name; the build without targets covers it.
    EXPECT_FALSE(checks("test_tools")) << "the whole build made every target";
}

}  // namespace
