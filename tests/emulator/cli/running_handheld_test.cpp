// The commands while `pelmora run` holds the root: they are carried out on the running
// handheld (a second power-on would be refused), what they print comes back to the user, and
// run's own output follows the ports as they come and go. With no run listening, even when one
// ended without tidying up, they power the root on themselves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/command_test.h"
#include "support/pelmora_command.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::CommandResult;
using pelmora::testing::PelmoraProcess;
using pelmora::testing::readWholeFile;
using pelmora::testing::runPelmora;
using pelmora::testing::TempFolder;
using ::testing::HasSubstr;

const std::string bindingKey = "[HKEY_LOCAL_MACHINE\\ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)]";

class RunningHandheld : public pelmora::testing::CommandTest {
protected:
    fs::path binding() const {
        return file("binding.reg", "REGEDIT4\r\n\r\n" + bindingKey +
                                       "\r\n\"Port\"=\"COM6\"\r\n\"ServerChannel\"=dword:00000001\r\n");
    }
    std::unique_ptr<PelmoraProcess> startRun() {
        auto run = std::make_unique<PelmoraProcess>(std::vector<std::string>{"--root", root().string(), "run"},
                                                    temp_.path());
        EXPECT_TRUE(waitFor(*run, "Active ports")) << run->outSoFar();
        return run;
    }
    static bool waitFor(const PelmoraProcess& run, const std::string& text) {
        for (int wait = 0; wait < 3000; ++wait) {
            if (run.outSoFar().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

};

TEST_F(RunningHandheld, CommandsAreCarriedOutOnItAndSayWhatTheyDid) {
    ASSERT_EQ(pelmora({"reg", "import", binding().string()}).status, 0);
    auto run = startRun();
    const std::string com6 = "COM6: btd.dll, channel 1 of 00:12:ab:34:cd:56, dev/COM6 at " +
                             (root() / "dev" / "COM6").string() + "\n";
    EXPECT_THAT(run->outSoFar(), HasSubstr("\n  " + com6));

    struct stat socket{};
    ASSERT_EQ(::stat((root() / ".control").c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0600);

    // The package goes in on the running handheld; its notice waits there for the person.
    const auto installed = pelmora({"install", "--lang", "0x407"});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_THAT(installed.out, HasSubstr("Installed the package with one library of texts: Strings_0407.dll"));
    EXPECT_THAT(installed.out, HasSubstr("(on the handheld's screen, waiting for an answer)\n"));

    // A script's files are its folder's; its steps go in among the page's.
    fs::create_directory(temp_.path() / "steps");
    std::ofstream(temp_.path() / "steps" / "unbind.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n[-" << bindingKey.substr(1) << "\r\n";
    std::ofstream(temp_.path() / "steps" / "unbind.script") << "answer ok\nreg import unbind.reg\nreboot\nwait\n";
    const auto unbound = pelmora({"script", (temp_.path() / "steps" / "unbind.script").string()});
    EXPECT_EQ(unbound.status, 0) << unbound.out << unbound.err;
    EXPECT_THAT(unbound.out, HasSubstr("every step held (4 steps)"));
    EXPECT_TRUE(waitFor(*run, "Port gone: " + com6)) << run->outSoFar();

    // reg import and export reach the same registry, in turn with the rest.
    ASSERT_EQ(pelmora({"reg", "import", binding().string()}).status, 0);
    const auto piped = pelmora({"reg", "export", "HKEY_LOCAL_MACHINE\\ControlPanel"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(pelmora({"reg", "export", "HKEY_LOCAL_MACHINE\\ControlPanel", "-o",
                       (temp_.path() / "exported.reg").string()})
                  .status,
              0);
    EXPECT_TRUE(piped.out == readWholeFile(temp_.path() / "exported.reg"));
    EXPECT_EQ(piped.out.substr(0, 2), "\xFF\xFE");
    const auto narrow = pelmora({"reg", "export", "HKEY_LOCAL_MACHINE\\ControlPanel", "--regedit4"});
    EXPECT_THAT(narrow.out, HasSubstr(bindingKey + "\r\n\"Port\"=\"COM6\"\r\n"));
    ASSERT_EQ(pelmora({"script", file("reboot.script", "reboot\nwait\n").string()}).status, 0);
    EXPECT_TRUE(waitFor(*run, "Port up: " + com6)) << run->outSoFar();

    // The stack takes a new world at once and keeps it.
    const auto world = pelmora({"world", file("one.json", R"({"devices": [{"address": "00:12:ab:34:cd:56",
        "name": "Lone Receiver", "services": []}]})")
                                             .string()});
    EXPECT_EQ(world.status, 0) << world.err;
    EXPECT_EQ(world.out, "The neighbourhood now holds 1 device.\n");
    EXPECT_THAT(pelmora({"world"}).out, HasSubstr("\"Lone Receiver\""));

    // Errors come back as the command would give them, the file named as the user named it.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } failures[] = {
        {{"reg", "import", "no-such.reg"}, 2, "pelmora: no-such.reg: cannot be read\n"},
        {{"reg", "export", "HKEY_LOCAL_MACHINE\\NoSuchKey"}, 2, "pelmora: no key [HKEY_LOCAL_MACHINE\\NoSuchKey]\n"},
        {{"script", file("fails.script", "expect debug \"never written\"\n").string()}, 1, ""},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.arguments[1]);
        const auto result = pelmora(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_EQ(result.err, c.err);
    }

    run->signal(SIGINT);
    const auto ended = run->wait();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / ".control")));
}

// What the socket is sent that is no request of a command is answered with a refusal, and the
// run goes on answering.
TEST_F(RunningHandheld, TheControlSocketRefusesWhatIsNoRequest) {
    auto run = startRun();
    const auto converse = [&](const std::string& request) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        std::strncpy(name.sun_path, (root() / ".control").c_str(), sizeof name.sun_path - 1);
        std::string answer;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&name), sizeof name) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(got));
        }
        ::close(fd);
        return answer;
    };
    const struct {
        const char* what;
        std::string request;
        std::string answer;
    } cases[] = {
        {"no JSON", "install please\n",
         "{\"err\":\"pelmora: the request to the running handheld was not understood\\n\"}\n{\"status\":2}\n"},
        {"fields of the wrong type", R"({"command": "install", "arguments": "0x407", "folder": "/"})" "\n",
         "{\"err\":\"pelmora: the request to the running handheld was not understood\\n\"}\n{\"status\":2}\n"},
        {"a command it does not take", R"({"command": "snapshot", "arguments": [], "folder": "/"})" "\n",
         "{\"err\":\"pelmora: the running handheld does not take \\\"snapshot\\\"\\n\"}\n{\"status\":2}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(converse(c.request), c.answer);
    }
    const auto uninstalled = pelmora({"uninstall"});
    EXPECT_EQ(uninstalled.status, 0) << uninstalled.err;
    EXPECT_THAT(uninstalled.out, HasSubstr("Uninstalled the package.\n"));
}

// The control panel comes up again with what is installed now, once the installer's notice
// over it has been answered.
TEST_F(RunningHandheld, TheControlPanelShowsWhatIsInstalledNow) {
    auto run = startRun();
    const auto script = file("item.script", "expect item \"Pelmora\"\n");
    const auto answer = file("answer.script", "expect messagebox \"Soft reset your device to apply the changes.\"\nanswer ok\n");
    const std::string notice = "[Pelmora] Soft reset your device to apply the changes. (on the handheld's screen, waiting for an answer)\n";
    const auto installed = pelmora({"install"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_THAT(installed.out, HasSubstr(notice));
    // The uninstall brings no notice of its own: the one still waiting is not its.
    const auto uninstalled = pelmora({"uninstall"});
    EXPECT_EQ(uninstalled.status, 0) << uninstalled.err;
    EXPECT_EQ(uninstalled.out, "Uninstalled the package.\n");
    EXPECT_EQ(pelmora({"script", answer.string()}).status, 0);
    EXPECT_EQ(pelmora({"script", script.string()}).status, 1) << "no item once the package is gone";

    ASSERT_EQ(pelmora({"install"}).status, 0);
    const auto answered = pelmora({"script", answer.string()});
    EXPECT_EQ(answered.status, 0) << answered.out;
    const auto item = pelmora({"script", script.string()});
    EXPECT_EQ(item.status, 0) << item.out;
}

// A run ended by force leaves its socket; nothing answers there, so the command powers the root
// on itself, and the next run takes the socket's name again.
TEST_F(RunningHandheld, ASocketLeftByAnEndedRunIsPassedBy) {
    auto run = startRun();
    run->signal(SIGKILL);
    run->wait();
    ASSERT_TRUE(fs::exists(fs::symlink_status(root() / ".control")));
    const auto uninstalled = pelmora({"uninstall"});
    EXPECT_EQ(uninstalled.status, 0) << uninstalled.err;
    // Its own power-on: no screen of a run to leave a notice on.
    EXPECT_EQ(uninstalled.out, "Uninstalled the package.\n");

    auto again = startRun();
    const auto installed = pelmora({"install"});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_THAT(installed.out, HasSubstr("(on the handheld's screen, waiting for an answer)\n"));
}

}  // namespace
