#include "bluetooth_port_driver.h"

#include <cstring>

#include "devices/host_ports/host_serial_port.h"
#include "kernel/debug_output.h"
#include "text/utf.h"

namespace pelmora::emu::devices {

BluetoothPortDriver::BluetoothPortDriver() = default;
BluetoothPortDriver::~BluetoothPortDriver() = default;

bool BluetoothPortDriver::init(DWORD_PTR context) {
    if (context == 0) return false;
    std::memcpy(&record_, reinterpret_cast<const void*>(context), sizeof record_);
    return true;
}

void BluetoothPortDriver::start(std::u16string_view deviceName) {
    std::string name = toUtf8(deviceName);
    if (!name.empty() && name.back() == ':') name.pop_back();
    try {
        hostPort_ = std::make_unique<HostSerialPort>(Handheld::current(), name, record_);
    } catch (const TerminalError& error) {
        // The port is the handheld's all the same; only the host cannot reach it.
        kernel::debugOutput().write(
            fromUtf8("btd: " + name + ": no host terminal: " + error.what() + "\r\n"));
    }
}

void BluetoothPortDriver::deinit() { hostPort_.reset(); }

std::optional<std::filesystem::path> BluetoothPortDriver::hostTerminal() const {
    if (!hostPort_) return std::nullopt;
    return hostPort_->linkPath();
}

}  // namespace pelmora::emu::devices
