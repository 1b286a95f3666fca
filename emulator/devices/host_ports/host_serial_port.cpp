#include "host_serial_port.h"

#include "bluetooth/device_address.h"
#include "bluetooth/link/rfcomm_links.h"
#include "kernel/debug_output.h"
#include "text/utf.h"
#include "open_watch.h"
#include "port_bridge.h"

namespace pelmora::emu::devices {

HostSerialPort::HostSerialPort(Handheld& handheld, std::string name,
                               const PORTEMUPortParams& record)
    : handheld_(handheld),
      name_(std::move(name)),
      record_(record),
      link_(handheld.root().folder(), name_, terminal_.slavePath()) {
    thread_ = std::thread([this] { serve(); });
}

HostSerialPort::~HostSerialPort() {
    stop_.signal();
    thread_.join();
}

std::filesystem::path HostSerialPort::terminalPath() const {
    std::lock_guard lock(mutex_);
    return terminal_.slavePath();
}

void HostSerialPort::report(const std::string& line) {
    kernel::debugOutput().write(fromUtf8("btd: " + name_ + ": " + line + "\r\n"));
}

void HostSerialPort::serve() {
    try {
        while (!stop_.signalled())
            if (!serveOneOpen()) hangUp();
    } catch (const TerminalError& error) {
        report(std::string("the host terminal stopped: ") + error.what());
    }
}

bool HostSerialPort::serveOneOpen() {
    OpenWatch watch(terminal_);
    if (!watch.wait(stop_.fd())) return true;
    auto result = handheld_.get<bluetooth::link::RfcommLinks>().connect(record_.device,
                                                                         record_.channel);
    if (!result.connection) {
        report("connection refused: " + result.refusal);
        return false;
    }
    report("connected to " + bluetooth::formatColonAddress(record_.device) + " on channel " +
           std::to_string(result.connection->channel()));
    switch (bridgePort(terminal_.master(), result.connection->localEnd(), stop_.fd())) {
        case BridgeEnding::stopped:
            return true;
        case BridgeEnding::terminalClosed:
            // Nothing of this use (bytes sent but never read, the modes its program set)
            // reaches the next program.
            terminal_.reset();
            return true;
        case BridgeEnding::linkDropped:
            break;
    }
    report("the link to " + bluetooth::formatColonAddress(record_.device) +
           " ended; the terminal hangs up");
    return false;
}

// The fresh terminal is in place before the old one closes, so dev/COMn never names nothing.
void HostSerialPort::hangUp() {
    PseudoTerminal fresh;
    link_.pointTo(fresh.slavePath());
    std::lock_guard lock(mutex_);
    terminal_ = std::move(fresh);
}

}  // namespace pelmora::emu::devices
