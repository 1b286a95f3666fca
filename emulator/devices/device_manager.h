// The device manager: loads drivers as named devices (COM5:), hands out their handles, and
// starts the built-in drivers at boot. Those it activates, as ActivateDevice does, get a key in
// HKLM\Drivers\Active; a device made with RegisterDevice alone is listed here only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "active_keys.h"
#include "devices/host_ports/host_port_maker.h"
#include "handheld/handheld.h"
#include "driver.h"
#include "handle_sequence.h"

namespace pelmora::emu::devices {

// A registration that failed, with the platform's error code for it.
class RegistrationError : public std::runtime_error {
public:
    RegistrationError(DWORD code, const std::string& what) : std::runtime_error(what), code_(code) {}
    DWORD code() const { return code_; }

private:
    DWORD code_;
};

// One active device as the emulator shows it (the `ports` listing, tests).
struct ActiveDevice {
    std::u16string name;        // "COM5:"
    std::uint32_t handle = 0;
    std::u16string driverFile;  // "btd.dll"
    std::u16string activeKey;   // "Drivers\Active\03"; empty for a device registered alone
    std::optional<PORTEMUPortParams> portRecord;  // btd.dll ports only
    std::optional<std::filesystem::path> terminal;  // dev/COMn of a port the host can open
};

class DeviceManager : public Component {
public:
    explicit DeviceManager(Handheld& handheld);
    ~DeviceManager() override;

    void makeFactoryImage() override;
    void powerOn() override;
    void powerOff() override;

    // Throws RegistrationError. `builtInKey` is the Drivers\BuiltIn key of a built-in driver,
    // which is activated: it gets its Drivers\Active key. Without one, as RegisterDevice.
    std::uint32_t registerDevice(std::u16string_view prefix, DWORD index,
                                 std::u16string_view library, DWORD_PTR context,
                                 const std::u16string& builtInKey = {});
    // False when no active device has the handle: 0, unknown, or of an earlier power cycle.
    bool deregisterDevice(std::uint32_t handle);

    // In the order the devices were registered, each with its host terminal made: whoever
    // learns of a port here finds its dev/COMn.
    std::vector<ActiveDevice> activeDevices() const;

    // Makes the host side of the Bluetooth ports, after their registration has returned.
    HostPortMaker& hostPortMaker() { return hostPorts_; }

private:
    struct Device {
        std::u16string name;
        std::uint32_t handle;
        std::u16string activeKeyName;
        std::unique_ptr<Driver> driver;
    };

    void startBuiltInDrivers();

    Handheld& handheld_;
    // Before the devices, so that it outlives every driver that posted to it.
    HostPortMaker hostPorts_;
    mutable std::mutex mutex_;
    bool running_ = false;
    HandleSequence handles_;
    ActiveKeys activeKeys_;
    std::vector<Device> devices_;
};

}  // namespace pelmora::emu::devices
