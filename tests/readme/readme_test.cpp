// The README works as written: its example files are the ones in the repository, and every
// `./pelmora` command it shows runs and succeeds, each on a device root of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <list>
#include <sstream>
#include <thread>

#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::PelmoraProcess;
using pelmora::testing::readWholeFile;
using pelmora::testing::TempFolder;

const fs::path top = fs::path(PELMORA_TESTS_DIR).parent_path();

struct Block {
    std::string language;
    std::string file;  // the repository file it shows, when its opening line names one
    std::string text;
    int line;
};

std::vector<Block> readmeBlocks() {
    std::vector<Block> blocks;
    std::istringstream lines(readWholeFile(top / "README.md"));
    std::optional<Block> open;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.starts_with("```")) {
            if (open) open->text += line + "\n";
            continue;
        }
        if (open) {
            blocks.push_back(*open);
            open.reset();
            continue;
        }
        std::istringstream info(line.substr(3));
        Block block;
        info >> block.language >> block.file;
        block.line = number;
        open = block;
    }
    EXPECT_FALSE(open) << "a block of the README is not closed";
    return blocks;
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

// The command's words after ./pelmora, its --root (if any) replaced by `root`, and the file a
// run records into put beside it.
std::vector<std::string> commandArguments(const std::string& line, const fs::path& root) {
    auto all = words(line);
    all.erase(all.begin());
    if (const auto record = std::find(all.begin(), all.end(), "--record"); record != all.end() && record + 1 != all.end())
        *(record + 1) = (root.parent_path() / fs::path(*(record + 1)).filename()).string();
    const auto given = std::find(all.begin(), all.end(), "--root");
    if (given != all.end() && given + 1 != all.end())
        *(given + 1) = root.string();
    else
        all.insert(all.begin(), {"--root", root.string()});
    return all;
}

TEST(Readme, ExampleFilesAreTheOnesThatShipInTheRepository) {
    int shown = 0;
    for (const auto& block : readmeBlocks()) {
        if (block.file.empty()) continue;
        SCOPED_TRACE("README.md line " + std::to_string(block.line) + ": " + block.file);
        ASSERT_TRUE(fs::is_regular_file(top / block.file));
        EXPECT_EQ(withoutCarriageReturns(readWholeFile(top / block.file)), block.text);
        ++shown;
    }
    EXPECT_GT(shown, 0) << "the README shows no example file";
}

// Commands shown inside a line of text, `./pelmora --help` say: those with a placeholder such
// as FILE or [KEY] are syntax, not commands, and are left to the blocks that run them.
std::vector<std::string> inlineCommands() {
    std::vector<std::string> commands;
    bool inBlock = false;
    std::istringstream lines(readWholeFile(top / "README.md"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("```")) inBlock = !inBlock;
        if (inBlock || line.starts_with("```")) continue;
        for (std::size_t open = line.find('`'); open != std::string::npos;) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            std::string span = line.substr(open + 1, close - open - 1);
            open = line.find('`', close + 1);
            if (span.starts_with("pelmora ")) span = "./" + span;
            if (!span.starts_with("./pelmora ")) continue;
            const bool placeholder = std::any_of(span.begin(), span.end(), [](char c) {
                return std::isupper(static_cast<unsigned char>(c)) || c == '[';
            });
            if (!placeholder) commands.push_back(span);
        }
    }
    return commands;
}

// Runs a README line `./pelmora ...` on a device root of its own, from a folder of its own
// whose examples/ is the repository's, so that what a command writes beside itself stays
// there; `run` is interrupted once it is up, as a person would with Ctrl-C.
pelmora::testing::CommandResult runAsWritten(const std::string& line) {
    TempFolder temp;
    const auto arguments = commandArguments(line, temp.path() / "handheld");
    const fs::path here = fs::current_path();
    fs::create_directory_symlink(top / "examples", temp.path() / "examples");
    fs::current_path(temp.path());
    PelmoraProcess process(arguments, temp.path());
    fs::current_path(here);
    if (std::find(arguments.begin(), arguments.end(), "run") != arguments.end()) {
        for (int wait = 0; wait < 3000; ++wait) {
            if (process.outSoFar().find("Active ports") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        process.signal(SIGINT);
    }
    auto result = process.wait(std::chrono::seconds(60));
    // A recorded run leaves its script, begun with the boot it made.
    if (const auto record = std::find(arguments.begin(), arguments.end(), "--record"); record != arguments.end())
        EXPECT_THAT(readWholeFile(*(record + 1)), ::testing::HasSubstr("\nboot\nwait\nexpect item Pelmora\nwait\n"));
    return result;
}

TEST(Readme, EveryPelmoraCommandRunsAsWritten) {
    std::vector<std::string> commands;
    for (const auto& block : readmeBlocks()) {
        if (block.language != "sh") continue;
        std::istringstream lines(block.text);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("./pelmora ")) commands.push_back(line);
    }
    const auto shownInText = inlineCommands();
    EXPECT_THAT(shownInText, ::testing::Contains("./pelmora --help"));
    commands.insert(commands.end(), shownInText.begin(), shownInText.end());
    for (const auto& line : commands) {
        SCOPED_TRACE("README.md: " + line);
        const auto result = runAsWritten(line);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
    }
}

// "./pelmora --help lists them": every command of the README's table of commands.
TEST(Readme, HelpListsEveryCommandOfTheTable) {
    const auto help = runAsWritten("./pelmora --help");
    ASSERT_EQ(help.status, 0) << help.err;
    std::istringstream lines(readWholeFile(top / "README.md"));
    bool inCommands = false;
    int listed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("## ")) inCommands = line == "## Commands";
        if (!inCommands || !line.starts_with("| `")) continue;
        const std::string command = line.substr(3, line.find_first_of(" `", 3) - 3);
        SCOPED_TRACE(command);
        EXPECT_THAT(help.out, ::testing::ContainsRegex("\n  " + command + " ")) << help.out;
        ++listed;
    }
    EXPECT_GT(listed, 0) << "the README has no table of commands";
}

// Each benchmark the README names is built and runs to its end in a short run, printing for
// each of its goals whether it was met. They run side by side: their figures are not looked at.
TEST(Readme, NamedBenchmarksRunToTheirEnd) {
    const fs::path build = fs::path(PELMORA_COMMAND).parent_path().parent_path();
    const std::string text = readWholeFile(top / "README.md");
    struct Run {
        std::string name;
        TempFolder temp;
        std::future<int> status;
    };
    std::list<Run> runs;
    for (std::size_t at = text.find("`build/bench/"); at != std::string::npos;
         at = text.find("`build/bench/", at + 1)) {
        const std::size_t end = text.find('`', at + 1);
        const std::string name = text.substr(at + 13, end - at - 13);
        if (name.empty()) continue;  // the folder itself
        const fs::path program = build / "bench" / name;
        ASSERT_TRUE(fs::is_regular_file(program)) << program;
        Run& run = runs.emplace_back();
        run.name = name;
        const std::string command = "TMPDIR='" + run.temp.path().string() + "' '" + program.string() +
                                    "' --repetitions 1 --sample-ms 1 > '" +
                                    (run.temp.path() / "output").string() + "' 2>&1";
        run.status = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    }
    EXPECT_GT(runs.size(), 0u);
    for (auto& run : runs) {
        SCOPED_TRACE(run.name);
        const int status = run.status.get();
        const std::string shown = readWholeFile(run.temp.path() / "output");
        EXPECT_EQ(status, 0) << shown;
        int goals = 0;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("; goal ") == std::string::npos) continue;
            ++goals;
            EXPECT_TRUE(line.ends_with(": met") || line.ends_with(": missed")) << line;
        }
        EXPECT_GT(goals, 0) << shown;
    }
}

}  // namespace
