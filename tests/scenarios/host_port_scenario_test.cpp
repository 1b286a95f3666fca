// A bound port used as the README shows: the binding imported, `pelmora run` keeping the
// handheld on, and a second program (Debian's pyserial, picocom) reading the GPS receiver's
// sentences from dev/COM9.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// `pelmora run` on the root, as a second terminal would have it, until the test ends.
class RunningHandheld {
public:
    RunningHandheld(const fs::path& root, const fs::path& output) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen(output.c_str(), "w", stdout);
            ::execl(PELMORA_COMMAND, PELMORA_COMMAND, "--root", root.c_str(), "run", nullptr);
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

TEST(HostPortScenario, GpsSentencesReachPyserialAndPicocomThroughDevCom9) {
    pelmora::testing::TempFolder folder;
    const fs::path root = folder.path() / "handheld";
    ASSERT_EQ(shell(std::string(PELMORA_COMMAND) + " --root " + quoted(root) + " reg import " +
                    quoted(fs::path(PELMORA_TESTS_DIR) / "../examples/gps_on_com9.reg")),
              0);
    // The receiver was paired before: it authenticates without asking again.
    auto world = nlohmann::json::parse(contentsOf(root / "world.json"));
    for (auto& device : world["devices"])
        if (device["address"] == "00:12:ab:34:cd:56") device["pin"] = "";
    std::ofstream(root / "world.json") << world.dump(2);

    ::setenv("PELMORA_BT_TIME_SCALE", "0.1", 1);
    RunningHandheld running(root, folder.path() / "run.txt");
    const fs::path port = root / "dev" / "COM9";
    ASSERT_TRUE(appears(port, 20s)) << contentsOf(folder.path() / "run.txt");

    // pyserial: six lines, each a sentence with its checksum right.
    const fs::path reader = folder.path() / "read_gps.py";
    std::ofstream(reader) << R"(import functools, serial, sys
port = serial.Serial(sys.argv[1], 4800, timeout=5)
for _ in range(6):
    line = port.readline().decode("ascii")
    body, _, checksum = line.strip().lstrip("$").partition("*")
    if checksum != "%02X" % functools.reduce(lambda a, c: a ^ ord(c), body, 0):
        sys.exit("bad sentence: " + repr(line))
    print(body.split(",")[0])
)";
    const fs::path pyOut = folder.path() / "py.txt";
    EXPECT_EQ(shell("/usr/bin/python3 " + quoted(reader) + " " + quoted(port) + " >" +
                    quoted(pyOut) + " 2>&1"),
              0)
        << contentsOf(pyOut);
    const std::string kinds = contentsOf(pyOut);
    EXPECT_NE(kinds.find("GPGGA\nGPRMC\nGPGSA\nGPGGA\n"), std::string::npos) << kinds;

    // picocom for two seconds, with a keyboard that stays silent (it leaves at end of input).
    const fs::path picoOut = folder.path() / "picocom.txt";
    shell("sleep 3 | timeout 2 picocom -q -b 4800 " + quoted(port) + " >" + quoted(picoOut) +
          " 2>&1");
    EXPECT_NE(contentsOf(picoOut).find("$GPRMC,"), std::string::npos) << contentsOf(picoOut);

    EXPECT_EQ(running.stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(port))) << "dev/COM9 outlived the handheld";
}

}  // namespace
