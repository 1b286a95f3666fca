// A test of the `pelmora` command on a device root of its own: the command run on that root,
// and the files a test hands it, both in the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pelmora_command.h"
#include "temp_folder.h"

namespace pelmora::testing {

class CommandTest : public ::testing::Test {
protected:
    CommandResult pelmora(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--root", root().string()});
        return runPelmora(arguments, temp_.path());
    }
    std::filesystem::path root() const { return temp_.path() / "handheld"; }
    std::filesystem::path file(const std::string& name, const std::string& text) const {
        std::ofstream(temp_.path() / name, std::ios::binary) << text;
        return temp_.path() / name;
    }

    TempFolder temp_;
};

}  // namespace pelmora::testing
