#include "readme_blocks.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "pelmora_command.h"

namespace pelmora::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> readmeShellBlocks(const std::string& heading) {
    const fs::path readme = fs::path(PELMORA_SOURCE_DIR) / "README.md";
    std::istringstream lines(readWholeFile(readme));
    std::vector<std::string> blocks;
    bool inSection = false, inBlock = false, inShell = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("## ")) inSection = line == heading;
        if (!inSection) continue;
        if (line.starts_with("```")) {
            inShell = !inBlock && line == "```sh";
            if (inShell) blocks.emplace_back();
            inBlock = !inBlock;
        } else if (inShell) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

std::string runUntilInterrupted(const fs::path& script, const fs::path& output,
                                const std::function<bool(const std::string&)>& enough) {
    int keyboard[2];
    if (::pipe(keyboard) != 0) return "no pipe for the keyboard";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(keyboard[0], STDIN_FILENO);
        ::close(keyboard[0]);
        ::close(keyboard[1]);
        std::freopen(output.c_str(), "w", stdout);
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        const std::string path = std::string("/usr/bin:/usr/sbin:/bin:") + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::execl("/bin/sh", "sh", script.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(keyboard[0]);
    // Both sides set the group, so that the interrupt reaches it whichever runs first.
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!enough(readWholeFile(output)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // Ctrl-C reaches every program of the terminal's foreground group.
    ::kill(-pid, SIGINT);
    int raw = 0;
    for (int waited = 0; ::waitpid(pid, &raw, WNOHANG) == 0; ++waited) {
        if (waited == 250) ::kill(-pid, SIGKILL);  // five seconds after Ctrl-C
        std::this_thread::sleep_for(20ms);
    }
    // A program the block left behind (one that ignores Ctrl-C) would hold the port and the
    // test's files: what is left of the group goes too.
    // A program told to end by the block's own Ctrl-C handling gets two seconds to do so.
    bool leftSome = true;
    for (int waited = 0; waited < 100 && (leftSome = ::kill(-pid, 0) == 0); ++waited)
        std::this_thread::sleep_for(20ms);
    ::kill(-pid, SIGKILL);
    ::close(keyboard[1]);
    std::string shown = readWholeFile(output);
    if (leftSome) shown += "\n[a program of the block outlived it after Ctrl-C]\n";
    return shown;
}

}  // namespace pelmora::testing
