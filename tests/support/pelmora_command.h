// The built `pelmora` command run as a user runs it, in a process of its own: its exit status
// and what it printed, or a handle on it while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace pelmora::testing {

struct CommandResult {
    int status = -1;  // the exit status; 128 + N when signal N ended it
    std::string out;
    std::string err;
};

// A running `pelmora ARGS`, its standard input empty and its output into files of `folder`.
class PelmoraProcess {
public:
    PelmoraProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder);
    ~PelmoraProcess();  // kills it when still running
    PelmoraProcess(const PelmoraProcess&) = delete;
    PelmoraProcess& operator=(const PelmoraProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Waits for it to end, killing it after `limit`.
    CommandResult wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // What it has written so far.
    std::string outSoFar() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Runs `pelmora ARGS` to its end (at most `limit`), output kept in `folder`.
CommandResult runPelmora(const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

std::string readWholeFile(const std::filesystem::path& file);

}  // namespace pelmora::testing
