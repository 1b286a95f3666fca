// A bound COM port as a host program uses it: bytes through the pseudo-terminal, the driver's
// bridge and the simulated RFCOMM link to an echoing device, against a bare pseudo-terminal
// pair whose master echoes, in the same run. Round trip of one byte, and 16 KiB each way;
// prints the ratios against their goals at the end.
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/devices/device_manager.h"
#include "emulator/handheld/handheld.h"
#include "platform/device_manager.h"
#include "paired_runs.h"
#include "support/temp_handheld.h"
#include "support/terminal_client.h"

namespace {

using namespace pelmora::emu;

constexpr std::size_t bulk = 16 * 1024;

// Writes `data` and reads as many bytes back, both at once, so that neither way fills up
// while the other waits.
void roundTrip(int fd, const std::string& data, std::string& back) {
    back.clear();
    std::size_t written = 0;
    char buffer[bulk];
    while (back.size() < data.size()) {
        pollfd entry{fd, short(POLLIN | (written < data.size() ? POLLOUT : 0)), 0};
        if (::poll(&entry, 1, 5000) <= 0) throw std::runtime_error("the echo stopped");
        if ((entry.revents & POLLOUT) && written < data.size()) {
            const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n > 0) written += std::size_t(n);
        }
        if (entry.revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) back.append(buffer, std::size_t(n));
            else if (n == 0 || errno != EAGAIN) throw std::runtime_error("the terminal hung up");
        }
    }
}

int openRaw(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

// A pseudo-terminal whose master sends back whatever it reads, on a thread of its own.
class BarePair {
public:
    BarePair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) || ::unlockpt(master_))
            throw std::runtime_error("no pseudo-terminal");
        slave_ = openRaw(::ptsname(master_));
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        echo_ = std::thread([this] { echo(); });
    }
    ~BarePair() {
        stop_ = true;
        echo_.join();
        ::close(slave_);
        ::close(master_);
    }
    int client() const { return slave_; }

private:
    void echo() {
        std::string pending;
        char buffer[bulk];
        while (!stop_) {
            pollfd entry{master_, short(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            if ((entry.revents & POLLOUT) && !pending.empty()) {
                const ssize_t n = ::write(master_, pending.data(), pending.size());
                if (n > 0) pending.erase(0, std::size_t(n));
            }
            if ((entry.revents & POLLIN) && pending.size() < 64 * 1024) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) pending.append(buffer, std::size_t(n));
            }
        }
    }

    int master_ = -1, slave_ = -1;
    std::atomic<bool> stop_{false};
    std::thread echo_;
};

// COM6: bound to a serial adapter that echoes, open as a host program opens it.
struct BoundPort {
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on,
                                          pelmora::testing::TempHandheld::Image::withoutSystem};
    int client = -1;

    BoundPort() {
        device.handheld().get<bluetooth::BluetoothStack>().setWorld(
            bluetooth::World::fromJson(nlohmann::json::parse(R"({"devices": [
                {"address": "00:0b:0d:4e:7f:10", "name": "Serial Adapter",
                 "services": [{"classes": ["0x1101"], "rfcommChannel": 2, "behaviour": "echo"}]}]})")));
        PORTEMUPortParams record;
        std::memset(&record, 0, sizeof record);
        record.channel = 2;
        record.device = 0x000b0d4e7f10ull;
        if (!RegisterDevice(u"COM", 6, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record)))
            throw std::runtime_error("COM6 does not register");
        device.handheld().get<devices::DeviceManager>().activeDevices();  // its terminal stands
        client = openRaw((device.handheld().root().folder() / "dev" / "COM6").c_str());
        std::string back;
        roundTrip(client, "ready?", back);  // the link stands from here on
    }
    ~BoundPort() { ::close(client); }
};

}  // namespace

int main(int argc, char** argv) {
    BoundPort port;
    BarePair pair;
    bench::PairedRuns runs("A bound COM port's terminal and link against a bare pseudo-terminal pair, both echoing");
    for (const std::size_t size : {std::size_t(1), bulk}) {
        const std::string data(size, 'x');
        auto echo = [data](int fd) {
            return [data, fd] {
                std::string back;
                roundTrip(fd, data, back);
            };
        };
        const std::string what = size == 1 ? "one byte" : "16 KiB";
        runs.add("bound port echo of " + what, echo(port.client));
        runs.add("bare pseudo-terminal echo of " + what, echo(pair.client()));
    }
    // The bound port adds the bridge's hops and the device's thread to each way: a round trip
    // may take up to three times the bare one, while bulk bytes should keep at least half the
    // bare rate.
    runs.goal("bound port echo of one byte", "bare pseudo-terminal echo of one byte", 3.0,
              " (round trip of one byte)");
    runs.goal("bound port echo of 16 KiB", "bare pseudo-terminal echo of 16 KiB", 2.0,
              " (16 KiB each way: at least half the rate)");
    return runs.run(argc, argv);
}
