// The README's shell examples run as a user runs them: the blocks of one section, and a block
// run in a terminal of its own until it has printed what a test needs, then interrupted.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pelmora::testing {

// The ```sh blocks of the README section headed `heading` (the whole "## ..." line), each as one
// piece of shell text.
std::vector<std::string> readmeShellBlocks(const std::string& heading);

// Runs `script` with sh, a keyboard that stays silent and its output into `output`, until what
// it printed satisfies `enough` (or 20 seconds passed); then Ctrl-C to its whole process group,
// as a user would, and gives back all it printed; a program of the block that outlives it is
// ended and said at the end of what it printed. The programs are Debian's, as ensure-deps
// installs them, whatever else the test's PATH may offer first.
std::string runUntilInterrupted(const std::filesystem::path& script,
                                const std::filesystem::path& output,
                                const std::function<bool(const std::string&)>& enough);

}  // namespace pelmora::testing
