// The README works as written: its example files are the ones in the repository, and every
// `./pelmora` command it shows runs and succeeds, each on a device root of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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

// The command's words after ./pelmora, its --root (if any) replaced by `root`.
std::vector<std::string> commandArguments(const std::string& line, const fs::path& root) {
    auto all = words(line);
    all.erase(all.begin());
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

TEST(Readme, EveryPelmoraCommandRunsAsWritten) {
    int ran = 0;
    for (const auto& block : readmeBlocks()) {
        if (block.language != "sh") continue;
        std::istringstream lines(block.text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("./pelmora ")) continue;
            SCOPED_TRACE("README.md: " + line);
            TempFolder temp;
            const auto arguments = commandArguments(line, temp.path() / "handheld");
            // Commands run from the top of the repository, where the README's paths start.
            const fs::path here = fs::current_path();
            fs::current_path(top);
            PelmoraProcess process(arguments, temp.path());
            fs::current_path(here);
            if (std::find(arguments.begin(), arguments.end(), "run") != arguments.end()) {
                // It runs until interrupted: once it is up, Ctrl-C.
                for (int wait = 0; wait < 3000; ++wait) {
                    if (process.outSoFar().find("Active ports") != std::string::npos)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                process.signal(SIGINT);
            }
            const auto result = process.wait(std::chrono::seconds(60));
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_EQ(result.err, "");
            ++ran;
        }
    }
    EXPECT_GT(ran, 0) << "the README shows no command";
}

}  // namespace
