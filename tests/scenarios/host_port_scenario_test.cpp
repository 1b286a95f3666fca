// A bound port used as the README shows: the GPS receiver bound to COM9, `pelmora run` keeping
// the handheld on in its default place, and the commands the README gives for a second terminal
// (picocom, pyserial), taken from the README itself, printing the receiver's sentences.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "emulator/bluetooth/link/nmea_sentences.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path top = fs::path(PELMORA_TESTS_DIR).parent_path();
const char* const readmeSection = "## Reading a bound port from the host";

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shell blocks of the README's section on host ports, each as one piece of shell text.
std::vector<std::string> readmeShellBlocks() {
    std::istringstream lines(contentsOf(top / "README.md"));
    std::vector<std::string> blocks;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("## ")) inSection = line == readmeSection;
        if (!inSection) continue;
        if (line.starts_with("```")) {
            if (!inBlock && line == "```sh") blocks.emplace_back();
            inBlock = !inBlock;
        } else if (inBlock && !blocks.empty()) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

// `pelmora run`, as a second terminal would have it, until the test ends.
class RunningHandheld {
public:
    explicit RunningHandheld(const fs::path& output) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen(output.c_str(), "w", stdout);
            ::execl(PELMORA_COMMAND, PELMORA_COMMAND, "run", nullptr);
            ::_exit(127);
        }
    }
    ~RunningHandheld() { stop(); }
    // Ctrl-C; the exit status.
    int stop() {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGINT);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        pid_ = 0;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }

private:
    pid_t pid_ = 0;
    int status_ = -1;
};

bool appears(const fs::path& path, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path))
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(20ms);
    return true;
}

struct Sentences {
    int valid = 0;
    std::vector<std::string> wrong;
    std::string kinds;  // the sentence names in the order they came, each with a newline
};

// The whole lines of `output` that start a sentence. The last sentence may be cut off by the
// interrupt that ends the program (picocom ends the line and says it is terminating), so a
// broken last one is not counted either way.
Sentences sentencesIn(const std::string& output) {
    Sentences found;
    std::istringstream lines(output.substr(0, output.rfind('\n') + 1));
    bool lastWasWrong = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto start = line.find("$GP");
        if (start == std::string::npos) continue;
        line.erase(0, start);
        const auto star = line.find('*');
        const bool good = star != std::string::npos && star + 3 == line.size() &&
                          line.substr(star + 1) ==
                              pelmora::emu::bluetooth::link::nmeaChecksum(line.substr(1, star - 1));
        lastWasWrong = !good;
        if (!good) {
            found.wrong.push_back(line);
            continue;
        }
        ++found.valid;
        found.kinds += line.substr(1, 5) + "\n";
    }
    if (lastWasWrong) found.wrong.pop_back();
    return found;
}

// Runs a README block as the user would, with a keyboard that stays silent, until what it
// printed holds what the test needs (or 20 seconds passed); then interrupts it with Ctrl-C, as
// the user would, and gives back all it printed. The programs are Debian's, as ensure-deps
// installs them, whatever else the test's PATH may offer first.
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
        const std::string path = std::string("/usr/bin:/bin:") + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::execl("/bin/sh", "sh", script.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(keyboard[0]);
    // Both sides set the group, so that the interrupt reaches it whichever runs first.
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!enough(contentsOf(output)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // Ctrl-C reaches every program of the terminal's foreground group.
    ::kill(-pid, SIGINT);
    int raw = 0;
    for (int waited = 0; ::waitpid(pid, &raw, WNOHANG) == 0; ++waited) {
        if (waited == 250) ::kill(-pid, SIGKILL);  // five seconds after Ctrl-C
        std::this_thread::sleep_for(20ms);
    }
    ::close(keyboard[1]);
    return contentsOf(output);
}

TEST(HostPortScenario, ReadmeCommandsShowTheBoundGpsReceiversSentences) {
    const auto blocks = readmeShellBlocks();
    ASSERT_EQ(blocks.size(), 2u) << "the README's section \"" << readmeSection
                                 << "\" shows picocom and pyserial, one block each";
    EXPECT_NE(blocks[0].find("picocom"), std::string::npos) << blocks[0];
    EXPECT_NE(blocks[1].find("import serial"), std::string::npos) << blocks[1];

    // The handheld in its default place, under a home of the test's own.
    pelmora::testing::TempFolder folder;
    const fs::path home = folder.path() / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("PELMORA_ROOT");
    const fs::path root = home / ".local/share/pelmora/handheld";

    // What binding the receiver in the applet leaves behind: the binding key, and the receiver
    // paired, its link key in the world.
    ASSERT_EQ(shell(std::string(PELMORA_COMMAND) + " reg import " +
                    quoted(top / "examples/gps_on_com9.reg")),
              0);
    auto world = nlohmann::json::parse(contentsOf(root / "world.json"));
    world["radio"]["linkKeys"].push_back("00:12:ab:34:cd:56");
    std::ofstream(root / "world.json") << world.dump(2);

    // A second of the receiver's time lasts 100 ms.
    ::setenv("PELMORA_BT_TIME_SCALE", "0.1", 1);
    RunningHandheld running(folder.path() / "run.txt");
    const fs::path port = root / "dev" / "COM9";
    ASSERT_TRUE(appears(port, 20s)) << contentsOf(folder.path() / "run.txt");

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(blocks[i]);
        const fs::path script = folder.path() / ("block" + std::to_string(i) + ".sh");
        const fs::path output = folder.path() / ("block" + std::to_string(i) + ".txt");
        std::ofstream(script) << blocks[i];
        const std::string shown = runUntilInterrupted(script, output, [](const std::string& text) {
            return sentencesIn(text).valid >= 9;
        });
        const Sentences sentences = sentencesIn(shown);
        EXPECT_GE(sentences.valid, 9) << shown;
        EXPECT_TRUE(sentences.wrong.empty()) << sentences.wrong.front();
        EXPECT_EQ(sentences.kinds.rfind("GPGGA\nGPRMC\nGPGSA\n", 0), 0u) << shown;
    }

    EXPECT_EQ(running.stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(port))) << "dev/COM9 outlived the handheld";
}

}  // namespace
