// A host program's view of a bound COM port: it opens dev/COMn as a serial terminal, puts it in
// raw mode with termios, reads and writes, and notices a hang-up.
#pragma once

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace pelmora::testing {

class TerminalClient {
public:
    explicit TerminalClient(const std::filesystem::path& port) {
        fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) throw std::runtime_error("cannot open " + port.string());
        termios settings{};
        ::tcgetattr(fd_, &settings);
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B115200);
        ::cfsetospeed(&settings, B115200);
        if (::tcsetattr(fd_, TCSANOW, &settings) != 0)
            throw std::runtime_error("cannot set raw mode on " + port.string());
    }
    ~TerminalClient() { ::close(fd_); }
    TerminalClient(const TerminalClient&) = delete;
    TerminalClient& operator=(const TerminalClient&) = delete;

    // Until `size` bytes came, the terminal hung up, or `timeout` passed.
    std::string read(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < size && !hungUp_ && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            char buffer[8192];
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, size - got.size()));
            if (n > 0) got.append(buffer, std::size_t(n));
            else if (n == 0 || errno == EIO) hungUp_ = true;
        }
        return got;
    }

    // One line with its "\r\n"; empty on a time-out or a hang-up.
    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return {};
            const std::string byte =
                read(1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
            if (byte.empty()) return {};
            line += byte;
        }
        return line;
    }

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(std::size_t(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN) throw std::runtime_error("the terminal took no more");
            pollfd entry{fd_, POLLOUT, 0};
            ::poll(&entry, 1, 100);
        }
    }

    // Reads (and drops) what comes until the terminal hangs up or `timeout` passes.
    bool hangsUpWithin(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!hungUp_ && std::chrono::steady_clock::now() < deadline) read(4096, std::chrono::milliseconds(20));
        return hungUp_;
    }

private:
    int fd_ = -1;
    bool hungUp_ = false;
};

}  // namespace pelmora::testing
