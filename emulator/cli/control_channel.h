// How the other commands reach the handheld that `pelmora run` holds: while it runs, `run`
// listens on a socket in the device root (.control, mode 0600, only this user's processes are
// answered), and `install`, `uninstall`, `world FILE`, `script FILE`, `reg import` and `reg
// export` send their request there instead of powering the root on; the command is carried out
// on the running handheld, one at a time with the page's own steps, and what it prints comes
// back as it is written.
//
// The conversation is JSON, one object a line: the request {"command", "arguments", "folder"};
// then {"out": TEXT} and {"err": TEXT} as the command writes, and last {"status": N}. A socket
// left by a run that ended by force refuses the connection: the command then powers the root on
// itself, and the next run puts its own socket in its place.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pelmora::emu {
class DeviceRoot;
namespace script {
class Session;
}
}  // namespace pelmora::emu

namespace pelmora::cli {

struct ControlRequest {
    std::string command;                 // "install"
    std::vector<std::string> arguments;  // as the command takes them, files made absolute
    std::filesystem::path folder;        // where the user gave the command
};

// Sends the request to the handheld `run` holds in `root`, passing on what it prints to `out`
// and `err`. The command's exit status; nothing when no run listens there (the command then
// powers the root on itself).
std::optional<int> sendToRunningHandheld(const std::filesystem::path& root, const ControlRequest& request,
                                         std::ostream& out, std::ostream& err);

// What `run` does with a request; returns the exit status.
using ControlHandler = std::function<int(const ControlRequest&, std::ostream& out, std::ostream& err)>;

class ControlServer {
public:
    // Listens on the root's control socket at once. Throws std::runtime_error when it cannot
    // (a root path too long for a socket's name, say).
    ControlServer(const emu::DeviceRoot& root, ControlHandler handler);
    ~ControlServer();  // stops listening and removes the socket
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

private:
    void serve(std::stop_token stop);
    void answer(int connection);

    std::filesystem::path path_;
    ControlHandler handler_;
    int listener_ = -1;
    std::jthread thread_;
};

// The handheld `run` holds, as a command carried out on it sees it: the run's session, to
// itself while the command runs.
class RunningHandheld {
public:
    virtual ~RunningHandheld() = default;
    virtual emu::script::Session& session() = 0;
    // The control panel comes up again with the items of what is installed now, unless the
    // person is using an item's window.
    virtual void refreshControlPanel() = 0;
};

// The commands a running handheld carries out, by name; each command's source registers its
// own with `static RegisterControlCommand registration{"name", handler};`.
using ControlCommand = std::function<int(RunningHandheld&, const ControlRequest&, std::ostream& out, std::ostream& err)>;
struct RegisterControlCommand {
    RegisterControlCommand(std::string name, ControlCommand command);
};
// The registered handler of `name`; nothing for a command a running handheld does not take.
const ControlCommand* controlCommand(const std::string& name);

}  // namespace pelmora::cli
