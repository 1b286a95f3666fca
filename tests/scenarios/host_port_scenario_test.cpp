// A bound port used as the README shows: the GPS receiver bound to COM9, `pelmora run` keeping
// the handheld on in its default place, and the commands the README gives for a second terminal
// (picocom, pyserial), taken from the README itself, printing the receiver's sentences.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "emulator/bluetooth/link/gps_track.h"
#include "emulator/bluetooth/link/nmea_sentences.h"
#include "support/pelmora_command.h"
#include "support/readme_blocks.h"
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

// The handheld in its default place, under a home of the test's own in `folder`: its root.
fs::path defaultRootUnder(const fs::path& folder) {
    const fs::path home = folder / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("PELMORA_ROOT");
    return home / ".local/share/pelmora/handheld";
}

// What binding the receiver in the applet leaves behind: the binding key for COM9, and the
// receiver paired, its link key in the world.
void bindReceiverToCom9(const fs::path& root) {
    ASSERT_EQ(shell(std::string(PELMORA_COMMAND) + " reg import " + quoted(top / "examples/gps_on_com9.reg")), 0);
    auto world = nlohmann::json::parse(pelmora::testing::readWholeFile(root / "world.json"));
    world["radio"]["linkKeys"].push_back("00:12:ab:34:cd:56");
    std::ofstream(root / "world.json") << world.dump(2);
}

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

TEST(HostPortScenario, ReadmeCommandsShowTheBoundGpsReceiversSentences) {
    const auto blocks = pelmora::testing::readmeShellBlocks(readmeSection);
    ASSERT_EQ(blocks.size(), 2u) << "the README's section \"" << readmeSection
                                 << "\" shows picocom and pyserial, one block each";
    EXPECT_NE(blocks[0].find("picocom"), std::string::npos) << blocks[0];
    EXPECT_NE(blocks[1].find("import serial"), std::string::npos) << blocks[1];

    pelmora::testing::TempFolder folder;
    const fs::path root = defaultRootUnder(folder.path());
    bindReceiverToCom9(root);

    // A second of the receiver's time lasts 100 ms.
    ::setenv("PELMORA_BT_TIME_SCALE", "0.1", 1);
    pelmora::testing::PelmoraProcess running({"run"}, folder.path());
    const fs::path port = root / "dev" / "COM9";
    ASSERT_TRUE(appears(port, 20s)) << running.outSoFar();

    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(blocks[i]);
        const fs::path script = folder.path() / ("block" + std::to_string(i) + ".sh");
        const fs::path output = folder.path() / ("block" + std::to_string(i) + ".txt");
        std::ofstream(script) << blocks[i];
        const std::string shown = pelmora::testing::runUntilInterrupted(script, output, [](const std::string& text) {
            return sentencesIn(text).valid >= 9;
        });
        const Sentences sentences = sentencesIn(shown);
        EXPECT_GE(sentences.valid, 9) << shown;
        EXPECT_TRUE(sentences.wrong.empty()) << sentences.wrong.front();
        EXPECT_EQ(sentences.kinds.rfind("GPGGA\nGPRMC\nGPGSA\n", 0), 0u) << shown;
    }

    running.signal(SIGINT);
    EXPECT_EQ(running.wait().status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(port))) << "dev/COM9 outlived the handheld";
}

}  // namespace

namespace {

namespace link = pelmora::emu::bluetooth::link;

// Runs the README's `./pelmora` lines from `where`, `run` last and left running, with the
// built command.
std::unique_ptr<pelmora::testing::PelmoraProcess> runPelmoraLines(const std::string& block,
                                                                  const fs::path& folder,
                                                                  const fs::path& where = top) {
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("./pelmora ")) continue;
        std::istringstream words(line.substr(10, line.find('#') - 10));
        std::vector<std::string> arguments;
        for (std::string word; words >> word;) arguments.push_back(word);
        const fs::path here = fs::current_path();
        fs::current_path(where);
        if (arguments.front() == "run") {
            auto running = std::make_unique<pelmora::testing::PelmoraProcess>(arguments, folder);
            fs::current_path(here);
            return running;
        }
        const auto result = pelmora::testing::runPelmora(arguments, folder);
        fs::current_path(here);
        EXPECT_EQ(result.status, 0) << line << "\n" << result.err;
    }
    ADD_FAILURE() << "the block does not end with ./pelmora run:\n" << block;
    return nullptr;
}

// `wanted` when nothing listens on it and it can be bound, else a port the system gives.
int freeTcpPort(int wanted) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(wanted));
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        address.sin_port = 0;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// gpsd's position reports among what gpspipe printed, one for each time: gpsd reports again as
// each sentence of a second arrives, the last of them the whole fix.
std::vector<nlohmann::json> positionReports(const std::string& output) {
    std::vector<nlohmann::json> reports;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto report = nlohmann::json::parse(line, nullptr, false);
        if (!report.is_object() || report.value("class", "") != "TPV" || !report.contains("lat") ||
            !report.contains("time"))
            continue;
        if (!reports.empty() && reports.back()["time"] == report["time"])
            reports.back() = report;
        else
            reports.push_back(report);
    }
    return reports;
}

// Seconds since the epoch of gpsd's "2026-05-01T09:30:04.000Z".
double epochSeconds(const std::string& time) {
    std::tm parts{};
    std::istringstream(time) >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
    return static_cast<double>(::timegm(&parts)) + std::stod(time.substr(19, 4));
}

TEST(HostPortScenario, GpsdReadsTheTrackTheReceiverPlays) {
    const char* const section = "## Playing a GPS track";
    const auto blocks = pelmora::testing::readmeShellBlocks(section);
    ASSERT_EQ(blocks.size(), 2u) << "the README's section \"" << section
                                 << "\" shows the handheld's commands and gpsd's";
    const link::GpsTrack track = link::loadGpx(top / "examples/gps_track", "route.gpx");
    const std::size_t points = track.points.size();
    ASSERT_GE(points, 3u);

    pelmora::testing::TempFolder folder;
    const fs::path root = defaultRootUnder(folder.path());
    // A second of the receiver's time lasts 250 ms.
    ::setenv("PELMORA_BT_TIME_SCALE", "0.25", 1);
    auto running = runPelmoraLines(blocks[0], folder.path());
    ASSERT_TRUE(running);
    const fs::path port = root / "dev" / "COM9";
    ASSERT_TRUE(appears(port, 20s)) << running->outSoFar();

    // Once round the track and a few points into the next.
    const std::size_t wanted = points + 4;
    const fs::path script = folder.path() / "gpsd.sh";
    // The README's gpsd port, unless another program holds it: then a free one in its place.
    std::string gpsdBlock = blocks[1];
    const std::string readmePort = "29470";
    const std::string gpsdPort = std::to_string(freeTcpPort(std::stoi(readmePort)));
    // The search goes on after each replacement: the free port may be the README's own.
    for (auto at = gpsdBlock.find(readmePort); at != std::string::npos;
         at = gpsdBlock.find(readmePort, at + gpsdPort.size()))
        gpsdBlock.replace(at, readmePort.size(), gpsdPort);
    std::ofstream(script) << gpsdBlock;
    const std::string shown = pelmora::testing::runUntilInterrupted(
        script, folder.path() / "gpsd.txt",
        [&](const std::string& text) { return positionReports(text).size() >= wanted; });
    const auto reports = positionReports(shown);
    ASSERT_GE(reports.size(), wanted) << shown;
    EXPECT_EQ(shown.find("outlived it after Ctrl-C"), std::string::npos) << "Ctrl-C stops gpsd too";

    // Each report is a point of the track, in the track's order, with the time, fix, speed and
    // course that point gives; the second round goes on from the first one's end.
    ASSERT_TRUE(track.points.front().time) << "the example track gives its times";
    std::optional<std::size_t> previous;
    std::set<std::size_t> seen;
    unsigned rounds = 0;
    for (const auto& report : reports) {
        SCOPED_TRACE(report.dump());
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < points; ++i)
            if (std::abs(report["lat"].get<double>() - track.points[i].latitude) < 2e-6 &&
                std::abs(report["lon"].get<double>() - track.points[i].longitude) < 2e-6)
                index = i;
        ASSERT_TRUE(index) << "a position that is no point of the track";
        // On a loaded machine two seconds of the receiver may reach gpsd as one; the order
        // holds whatever the load, and no point comes twice.
        if (previous) {
            EXPECT_NE(*index, *previous) << "a point repeated";
            if (*index < *previous) ++rounds;
        }
        previous = index;
        seen.insert(*index);

        const link::TrackPoint& point = track.points[*index];
        // The point's own time in the first round, a whole track later in each further one.
        const double late = epochSeconds(report["time"]) -
                            std::chrono::duration<double>(point.time->time_since_epoch()).count();
        EXPECT_NEAR(std::fmod(late, track.loopSeconds()), 0.0, 1e-3) << late;
        // A fix for every point; a 3-D one with the point's elevation, a 2-D one with none.
        EXPECT_GE(report.value("mode", 0), 2);
        if (point.fix == link::FixKind::twoD) {
            EXPECT_FALSE(report.contains("altMSL"));
        } else {
            EXPECT_NEAR(report.value("altMSL", -1.0), *point.elevationMetres, 0.06);
        }
        const std::size_t from = *index + 1 < points ? *index : *index - 1;
        const double metresPerSecond =
            link::distanceMetres(track.points[from], track.points[from + 1]) /
            (track.offsetSeconds(from + 1) - track.offsetSeconds(from));
        // The sentences carry a tenth of a knot and a tenth of a degree.
        EXPECT_NEAR(report.value("speed", -1.0), metresPerSecond, 0.06);
        EXPECT_NEAR(report.value("track", -1.0),
                    link::courseDegrees(track.points[from], track.points[from + 1]), 0.06);
    }

    // Reports start wherever gpsd came in: once or twice past the track's end.
    EXPECT_GE(rounds, 1u);
    EXPECT_LE(rounds, 2u);
    EXPECT_GE(seen.size(), points - 2) << "most points of the track reported";

    running->signal(SIGINT);
    EXPECT_EQ(running->wait().status, 0);
}

// The trace of the README's road as far as the port: the receiver bound to COM9, `run --trace`
// while a program reads the port, and tshark reading what the radio did.
TEST(HostPortScenario, TsharkReadsTheRadioTraceOfAPortInUse) {
    const char* const section = "## Tracing the radio";
    const auto blocks = pelmora::testing::readmeShellBlocks(section);
    ASSERT_EQ(blocks.size(), 2u) << "the README's section \"" << section
                                 << "\" shows the handheld's command and tshark's";

    pelmora::testing::TempFolder folder;
    const fs::path root = defaultRootUnder(folder.path());
    bindReceiverToCom9(root);
    ::setenv("PELMORA_BT_TIME_SCALE", "0.1", 1);

    auto running = runPelmoraLines(blocks[0], folder.path(), folder.path());
    ASSERT_TRUE(running);
    const fs::path port = root / "dev" / "COM9";
    ASSERT_TRUE(appears(port, 20s)) << running->outSoFar();
    {
        // A program reads the port until a whole fix has come, then lets it go.
        std::ifstream reader(port, std::ios::binary);
        std::string seen;
        for (std::string line; seen.find("$GPRMC") == std::string::npos && std::getline(reader, line);)
            seen += line;
        EXPECT_NE(seen.find("$GPGGA"), std::string::npos) << seen;
    }
    std::this_thread::sleep_for(300ms);  // the link lets go once the port is closed
    running->signal(SIGINT);
    EXPECT_EQ(running->wait().status, 0);

    const fs::path script = folder.path() / "tshark.sh";
    std::ofstream(script) << "cd " << quoted(folder.path()) << "\n" << blocks[1];
    const fs::path shownFile = folder.path() / "tshark.txt";
    ASSERT_EQ(shell("sh " + quoted(script) + " > " + quoted(shownFile) + " 2>&1"), 0) << pelmora::testing::readWholeFile(shownFile);
    const std::string shown = pelmora::testing::readWholeFile(shownFile);
    // The link, its pairing by link key, the RFCOMM channel set up, the receiver's data, and
    // all of it taken down again.
    for (const char* packet : {"Sent Create Connection", "Rcvd Link Key Request", "Sent Link Key Request Reply",
                               "Sent Connection Request (RFCOMM", "Sent SABM Channel=0", "Sent SABM Channel=1",
                               "Rcvd UIH Channel=1", "Sent DISC Channel=1", "Rcvd Disconnection Response",
                               "Rcvd Disconnect Complete"})
        EXPECT_NE(shown.find(packet), std::string::npos) << packet << "\n" << shown;
    EXPECT_EQ(shown.find("Malformed"), std::string::npos) << shown;
    // The sentences the program read went over the air in the RFCOMM frames.
    const fs::path carried = folder.path() / "carried.txt";
    ASSERT_EQ(shell("tshark -r " + quoted(folder.path() / "radio.btsnoop") +
                    " -Y 'btrfcomm && frame contains \"$GPGGA\"' > " + quoted(carried) + " 2>/dev/null"),
              0);
    EXPECT_NE(pelmora::testing::readWholeFile(carried).find("UIH"), std::string::npos);
}

}  // namespace
