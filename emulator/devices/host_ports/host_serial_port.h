// The host side of one Bluetooth COM port: a pseudo-terminal linked as dev/COMn in the device
// root, and the link behind it. When a host program opens the terminal, the port connects to
// the remote device's service and moves bytes both ways; when the program closes it, the link
// is released. When the device goes away, or cannot be connected, the terminal hangs up: the
// program sees end of file, dev/COMn names a fresh terminal, and the next open connects again.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "handheld/handheld.h"
#include "platform/device_manager.h"
#include "pseudo_terminal.h"
#include "terminal_link.h"
#include "wakeup_event.h"

namespace pelmora::emu::devices {

class HostSerialPort {
public:
    // `name` is the device name without its colon ("COM9"). Throws TerminalError when the host
    // gives no terminal.
    HostSerialPort(Handheld& handheld, std::string name, const PORTEMUPortParams& record);
    // The terminal hangs up and dev/COMn goes.
    ~HostSerialPort();
    HostSerialPort(const HostSerialPort&) = delete;
    HostSerialPort& operator=(const HostSerialPort&) = delete;

    // dev/COMn in the device root.
    const std::filesystem::path& linkPath() const { return link_.path(); }
    // The terminal dev/COMn names now.
    std::filesystem::path terminalPath() const;

private:
    void serve();
    // From the open of the terminal to the end of its use; false when it is to hang up.
    bool serveOneOpen();
    void hangUp();
    void report(const std::string& line);

    Handheld& handheld_;
    const std::string name_;
    const PORTEMUPortParams record_;
    WakeupEvent stop_;
    mutable std::mutex mutex_;  // guards terminal_ against terminalPath()
    PseudoTerminal terminal_;
    TerminalLink link_;
    std::thread thread_;
};

}  // namespace pelmora::emu::devices
