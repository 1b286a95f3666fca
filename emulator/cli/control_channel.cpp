/*
 * Carries a command from one process to another over a Unix stream socket and streams what it
 * prints back. The client side connects, sends one request and copies output until a status
 * arrives or the connection ends. The server side accepts on a thread of its own and answers one
 * connection at a time, so a long command holds up the next caller. Both sides share the same line
 * reader and JSON line writer.
 */
#include "control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <streambuf>

#include "handheld/device_root.h"

namespace pelmora::cli {

namespace {

// How long a connection may take to send its request.
constexpr int requestTimeoutMs = 5000;
constexpr std::size_t longestRequest = 64 * 1024;

// A socket's name for `path`; nothing when the path is too long for one.
std::optional<sockaddr_un> socketName(const std::filesystem::path& path) {
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The comparison keeps room for the terminating zero: on Linux, where sun_path has 108 bytes,
    // a path of 107 characters is the longest that fits.
    if (text.size() >= sizeof name.sun_path) return std::nullopt;
    std::memcpy(name.sun_path, text.c_str(), text.size() + 1);
    return name;
}

// send may take only part of the text, so the loop goes on from what was accepted and repeats an
// interrupted call. MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE
// could end the whole process.
bool sendAll(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        sent += std::size_t(wrote);
    }
    return true;
}

bool sendLine(int fd, const nlohmann::json& message) {
    // The replace handler puts U+FFFD where a command wrote invalid UTF-8, on which dump would
    // otherwise throw. Newlines inside strings come out escaped, so the one added here is the only
    // one in the message.
    return sendAll(fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

// Reads one line (without its end) within `timeoutMs` per read; nothing at end of file, a
// time-out or a line longer than `longest`.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    std::optional<std::string> next(int timeoutMs, std::size_t longest) {
        for (;;) {
            // What follows the newline stays in buffer_ for the next call, so two lines that
            // arrive in one read are both delivered.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            // Tested only while no newline is buffered, so the buffer can pass the limit by up to
            // one chunk of 4096 bytes before the reader gives up.
            if (buffer_.size() > longest) return std::nullopt;
            pollfd watched{fd_, POLLIN, 0};
            const int ready = ::poll(&watched, 1, timeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            // Zero means the time-out passed; with a timeoutMs of -1 poll waits without limit.
            if (ready <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            // At end of file, text that never got its newline is not returned as a line.
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, std::size_t(got));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

// What a command writes on the running handheld, sent on to the waiting command a line at a
// time as {"out": ...} or {"err": ...}. A command whose user has gone runs to its end.
class ForwardingBuffer : public std::streambuf {
public:
    ForwardingBuffer(int fd, const char* field) : fd_(fd), field_(field) {}
    // Sends a last line that had no newline, which would otherwise be lost with the buffer.
    ~ForwardingBuffer() override { flushLine(); }

protected:
    // No put area is set up, so characters arrive here one by one, also from xsputn, and wait in
    // pending_ until a newline, a flush or the destructor sends them.
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (c == '\n') flushLine();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
        return count;
    }
    int sync() override {
        flushLine();
        return 0;
    }

private:
    void flushLine() {
        if (pending_.empty()) return;
        sendLine(fd_, {{field_, pending_}});
        pending_.clear();
    }

    int fd_;
    const char* field_;
    std::string pending_;
};

// The connecting process is this user's.
bool sameUser(int connection) {
    // The kernel records these credentials when the peer connects, so they do not depend on what
    // the client sends. A failed query counts as another user.
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

std::map<std::string, ControlCommand>& registeredCommands() {
    // Built on first use, so static registration objects in other source files can add to it
    // whatever order they are initialised in.
    static std::map<std::string, ControlCommand> commands;
    return commands;
}

}  // namespace

RegisterControlCommand::RegisterControlCommand(std::string name, ControlCommand command) {
    // emplace keeps the entry that is already there, so a second registration of the same name
    // changes nothing.
    registeredCommands().emplace(std::move(name), std::move(command));
}

const ControlCommand* controlCommand(const std::string& name) {
    const auto found = registeredCommands().find(name);
    return found == registeredCommands().end() ? nullptr : &found->second;
}

std::optional<int> sendToRunningHandheld(const std::filesystem::path& root, const ControlRequest& request,
                                         std::ostream& out, std::ostream& err) {
    const auto name = socketName(emu::DeviceRoot(root).controlSocket());
    if (!name) return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // No socket, or one left by a run that has ended: nothing is listening.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*name), sizeof *name) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const nlohmann::json message{{"command", request.command},
                                 {"arguments", request.arguments},
                                 {"folder", request.folder.string()}};
    std::optional<int> status;
    if (sendLine(fd, message)) {
        LineReader reader(fd);
        // The command may wait as long as it likes (a script's steps); the run ends the
        // conversation when it is done or gone.
        while (!status) {
            const auto line = reader.next(-1, std::string::npos);
            if (!line) break;
            // With exceptions off, broken JSON gives a discarded value, which is not an object and
            // so ends the conversation.
            const auto answer = nlohmann::json::parse(*line, nullptr, false);
            if (!answer.is_object()) break;
            if (answer.contains("out") && answer["out"].is_string()) out << answer["out"].get<std::string>() << std::flush;
            if (answer.contains("err") && answer["err"].is_string()) err << answer["err"].get<std::string>() << std::flush;
            if (answer.contains("status") && answer["status"].is_number_integer()) status = answer["status"].get<int>();
        }
    }
    ::close(fd);
    // Once connected, a lost conversation gives 2 and not an empty result: the command may have
    // been carried out in part, and an empty result would tell the caller to do it again itself.
    if (!status) {
        err << "pelmora: the running handheld at " << root.string() << " ended before the command was done\n";
        return 2;
    }
    return status;
}

ControlServer::ControlServer(const emu::DeviceRoot& root, ControlHandler handler)
    : path_(root.controlSocket()), handler_(std::move(handler)) {
    const auto name = socketName(path_);
    if (!name) throw std::runtime_error(path_.string() + ": the path is too long for a socket");
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("no socket: ") + std::strerror(errno));
    // Made under a name of its own with its mode set, then put in place: never reachable with
    // looser permissions. One left by an earlier run is no one's: this run holds the power lock.
    const auto staging = path_.string() + "." + std::to_string(::getpid());
    // This name is longer than the final one by a dot and the process number, so it can be too
    // long where path_ still fits.
    const auto stagingName = socketName(staging);
    std::error_code ignored;
    std::filesystem::remove(staging, ignored);
    // listen comes before rename, so a client that finds the socket under its final name can
    // already connect. rename replaces an old socket file in one step.
    if (!stagingName || ::bind(listener_, reinterpret_cast<const sockaddr*>(&*stagingName), sizeof *stagingName) != 0 ||
        ::chmod(staging.c_str(), 0600) != 0 || ::listen(listener_, 8) != 0 ||
        ::rename(staging.c_str(), path_.c_str()) != 0) {
        // Taken first, because the clean-up calls below may change errno.
        const std::string cause = std::strerror(errno);
        ::close(listener_);
        std::filesystem::remove(staging, ignored);
        throw std::runtime_error(path_.string() + ": " + cause);
    }
    // Started last, since serve uses listener_ and handler_ from its first round on.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

ControlServer::~ControlServer() {
    // The thread is joined before the listener is closed, so serve does not poll a closed
    // descriptor. A command in progress is waited for, as the stop request is looked at only
    // between connections.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void ControlServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd watched{listener_, POLLIN, 0};
        // Waking every 100 ms lets the loop see a stop request when nobody connects.
        if (::poll(&watched, 1, 100) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        if (sameUser(connection)) answer(connection);
        ::close(connection);
    }
}

void ControlServer::answer(int connection) {
    LineReader reader(connection);
    const auto line = reader.next(requestTimeoutMs, longestRequest);
    if (!line) return;
    // A request that is not JSON becomes a discarded value; at() throws on it, so it ends in the
    // same catch as a missing field.
    const auto message = nlohmann::json::parse(*line, nullptr, false);
    ControlRequest request;
    try {
        request.command = message.at("command").get<std::string>();
        request.arguments = message.at("arguments").get<std::vector<std::string>>();
        request.folder = message.at("folder").get<std::string>();
    } catch (const nlohmann::json::exception&) {
        sendLine(connection, {{"err", "pelmora: the request to the running handheld was not understood\n"}});
        sendLine(connection, {{"status", 2}});
        return;
    }
    // Remains 2, cannot run, when the handler throws.
    int status = 2;
    {
        // The inner block ends both buffers before the status is sent. Their destructors send
        // unfinished lines, and the client stops reading at the status, so text sent after it
        // would be lost.
        ForwardingBuffer outBuffer(connection, "out"), errBuffer(connection, "err");
        std::ostream out(&outBuffer), err(&errBuffer);
        try {
            status = handler_(request, out, err);
        } catch (const std::exception& error) {
            err << "pelmora: " << error.what() << "\n";
        }
    }
    sendLine(connection, {{"status", status}});
}

}  // namespace pelmora::cli
