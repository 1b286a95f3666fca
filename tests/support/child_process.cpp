/*
 * Forks the process to run a callable and reports how the child ended. The parent first makes sure
 * it has a single thread, then polls until the child is reaped, killing it once the limit has
 * passed. The child never gets back to the caller: it leaves with status 0 or 3.
 */
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace pelmora::testing {

namespace {

std::size_t threadsOfThisProcess() {
    std::size_t threads = 0;
    // Linux lists one entry here for each thread of the process.
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        threads++;
    return threads;
}

}  // namespace

ChildEnd runInChildProcess(const std::function<void()>& body, std::chrono::milliseconds limit) {
    // A lock held by a thread the fork leaves behind would never be released in the child.
    if (threadsOfThisProcess() != 1)
        throw std::logic_error("a child process is forked only from a process of one thread");
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        int status = 0;
        try {
            body();
        } catch (...) {
            status = 3;
        }
        // No destructor of the test's own objects runs twice.
        std::_Exit(status);
    }
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        // An interrupted wait, like a child still running, just leads to another round.
        if (ended < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
        // The flag keeps the kill to one; the loop goes on because the killed child must still be
        // reaped.
        if (!end.timedOut && std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            end.timedOut = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // A SIGKILL from elsewhere sets this too; only `timedOut` tells that the limit had passed.
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

}  // namespace pelmora::testing
