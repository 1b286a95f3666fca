/*
 * Starts the command with its output sent to two files, and collects the result from them once the
 * process has ended. runPelmora() does both steps in one call, while a PelmoraProcess kept by the
 * caller can be signalled and read in between. `pid_` is positive only while there is a child to
 * reap, and the signalling, waiting and destruction all depend on that.
 */
#include "pelmora_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pelmora::testing {

namespace {
// Gives each process started from here its own output file names, so several can share a folder.
std::atomic<int> processNumber{0};
}

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PelmoraProcess::PelmoraProcess(const std::vector<std::string>& arguments,
                               const std::filesystem::path& folder) {
    const std::string number = std::to_string(processNumber.fetch_add(1));
    out_ = folder / ("stdout-" + number);
    err_ = folder / ("stderr-" + number);
    std::vector<std::string> words{PELMORA_COMMAND};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into `words`, which must stay unchanged until the spawn is done.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The command is taken as a path, without a search of PATH; the error comes back as the
    // result, not in errno.
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + words[0]);
}

PelmoraProcess::~PelmoraProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void PelmoraProcess::signal(int number) const {
    // After wait() `pid_` is -1, and kill() with -1 would signal every process it may reach.
    if (pid_ > 0) ::kill(pid_, number);
}

CommandResult PelmoraProcess::wait(std::chrono::milliseconds limit) {
    CommandResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (pid_ > 0) {
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            // Once reaped, the number may be given to another process, so the destructor must not
            // kill it.
            pid_ = -1;
            break;
        }
        // Past the limit the loop still runs until the killed child is reaped.
        if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A command killed at the limit gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readWholeFile(out_);
    result.err = readWholeFile(err_);
    return result;
}

std::string PelmoraProcess::outSoFar() const { return readWholeFile(out_); }

CommandResult runPelmora(const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    PelmoraProcess process(arguments, folder);
    return process.wait(limit);
}

}  // namespace pelmora::testing
