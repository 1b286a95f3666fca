#include "bluetooth_port_driver.h"

#include <cstring>

#include "device_manager.h"
#include "devices/host_ports/host_serial_port.h"
#include "kernel/debug_output.h"
#include "kernel/kernel.h"
#include "text/utf.h"

namespace pelmora::emu::devices {

BluetoothPortDriver::BluetoothPortDriver() = default;
// The maker's job refers to this driver: it must have run.
BluetoothPortDriver::~BluetoothPortDriver() { waitUntilMade(); }

bool BluetoothPortDriver::init(DWORD_PTR context) {
    if (context == 0) return false;
    std::memcpy(&record_, reinterpret_cast<const void*>(context), sizeof record_);
    return true;
}

void BluetoothPortDriver::start(std::u16string_view deviceName) {
    std::string name = toUtf8(deviceName);
    if (!name.empty() && name.back() == ':') name.pop_back();
    Handheld& handheld = Handheld::current();
    // Until the terminal stands the handheld is not idle: a script's wait covers it.
    auto pending = std::make_shared<kernel::PendingActivity>(handheld.get<kernel::Kernel>().beginActivity());
    made_ = handheld.get<DeviceManager>().hostPortMaker().post([this, &handheld, name, pending] {
        try {
            hostPort_ = std::make_unique<HostSerialPort>(handheld, name, record_);
        } catch (const TerminalError& error) {
            // The port is the handheld's all the same; only the host cannot reach it.
            kernel::debugOutput().write(
                fromUtf8("btd: " + name + ": no host terminal: " + error.what() + "\r\n"));
        }
        pending->release();
    });
}

void BluetoothPortDriver::waitUntilMade() const {
    if (made_.valid()) made_.wait();
}

void BluetoothPortDriver::deinit() {
    waitUntilMade();
    hostPort_.reset();
}

std::optional<std::filesystem::path> BluetoothPortDriver::hostTerminal() const {
    waitUntilMade();
    if (!hostPort_) return std::nullopt;
    return hostPort_->linkPath();
}

}  // namespace pelmora::emu::devices
