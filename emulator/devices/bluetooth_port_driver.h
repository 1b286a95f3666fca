// btd.dll: a serial port over an RFCOMM connection to a remote device. The port is described by
// the PORTEMUPortParams record handed to RegisterDevice; the driver keeps its own copy, since
// the caller's record need only live for the call. On the host the port is a pseudo-terminal,
// dev/COMn in the device root, bridged to the remote service while a program has it open. The
// terminal is made after the registration returns, by the device manager's host port maker:
// asking for it (the listing of the ports) waits until it is made, and until then the handheld
// is not idle.
#pragma once

#include <future>
#include <memory>

#include "driver.h"

namespace pelmora::emu::devices {

class HostSerialPort;

class BluetoothPortDriver : public Driver {
public:
    static constexpr std::u16string_view file = u"btd.dll";
    BluetoothPortDriver();
    ~BluetoothPortDriver() override;
    std::u16string_view fileName() const override { return file; }
    // The context is the address of the record; without one there is no port to make.
    bool init(DWORD_PTR context) override;
    void start(std::u16string_view deviceName) override;
    void deinit() override;
    std::optional<PORTEMUPortParams> portRecord() const override { return record_; }
    // dev/COMn, while the port has a terminal.
    std::optional<std::filesystem::path> hostTerminal() const override;

private:
    void waitUntilMade() const;

    PORTEMUPortParams record_{};
    std::shared_future<void> made_;  // ready once the maker has run hostPort_'s making
    std::unique_ptr<HostSerialPort> hostPort_;
};

}  // namespace pelmora::emu::devices
