// tools/ensure-deps, run by every ./pelmora and ./check: one dpkg query for all packages, and
// the one install line for what is missing. dpkg-query and id are stand-ins here, so nothing is
// installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::readWholeFile;
using pelmora::testing::TempFolder;

void writeScript(const fs::path& file, const std::string& text) {
    std::ofstream(file) << "#!/usr/bin/env bash\n" << text;
    fs::permissions(file, fs::perms::owner_all);
}

struct Outcome {
    int status;
    std::string err;
    int queries;
};

// Runs ensure-deps as a user who is not root, dpkg-query answering that every package but
// those in `notInstalled` is installed (and knowing nothing of those in `unknown`).
Outcome ensureDeps(const TempFolder& temp, const std::string& notInstalled, const std::string& unknown) {
    const fs::path bin = temp.path() / "bin";
    fs::create_directories(bin);
    writeScript(bin / "dpkg-query",
                "echo query >>'" + (temp.path() / "queries").string() + "'\n"
                "for package in \"$@\"; do\n"
                "  [[ $package == -* ]] && continue\n"
                "  case \" " + unknown + " \" in *\" $package \"*) echo \"dpkg-query: no packages found matching $package\" >&2; continue;; esac\n"
                "  case \" " + notInstalled + " \" in *\" $package \"*) echo \"$package deinstall ok config-files\"; continue;; esac\n"
                "  echo \"$package:amd64 install ok installed\"\n"
                "done\n"
                "exit 1\n");
    writeScript(bin / "id", "echo 1000\n");
    fs::remove(temp.path() / "queries");
    const std::string command = "PATH='" + bin.string() + "':\"$PATH\" bash '" +
                                (fs::path(PELMORA_TESTS_DIR) / "../tools/ensure-deps").string() +
                                "' 2>'" + (temp.path() / "err").string() + "'";
    const int raw = std::system(command.c_str());
    const std::string queries = readWholeFile(temp.path() / "queries");
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readWholeFile(temp.path() / "err"),
            int(std::count(queries.begin(), queries.end(), '\n'))};
}

TEST(EnsureDeps, AsksForEveryPackageInOneQuery) {
    TempFolder temp;
    const auto outcome = ensureDeps(temp, "", "");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.queries, 1);
}

TEST(EnsureDeps, NamesWhatIsMissingInOneInstallLine) {
    TempFolder temp;
    const auto outcome = ensureDeps(temp, "libsodium-dev", "cmake libcli11-dev");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "pelmora: missing packages; run: sudo apt-get install cmake libsodium-dev libcli11-dev\n");
    EXPECT_EQ(outcome.queries, 1);
}

}  // namespace
