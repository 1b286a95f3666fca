// A stream driver the device manager can load as a device such as COM5:.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/device_manager.h"

namespace pelmora::emu::devices {

class Driver {
public:
    virtual ~Driver() = default;
    // The library file the driver is known by, in lower case ("btd.dll").
    virtual std::u16string_view fileName() const = 0;
    // Takes the context given to RegisterDevice; false refuses it, and the registration fails.
    virtual bool init(DWORD_PTR context) = 0;
    // The device is registered under `deviceName` ("COM5:"); called once after a successful init.
    virtual void start(std::u16string_view deviceName) { (void)deviceName; }
    // The device goes away; called once after a successful init.
    virtual void deinit() = 0;
    // The port record of an RFCOMM port, for drivers that have one.
    virtual std::optional<PORTEMUPortParams> portRecord() const { return std::nullopt; }
    // The host terminal that stands for the device, for drivers that have one.
    virtual std::optional<std::filesystem::path> hostTerminal() const { return std::nullopt; }
};

}  // namespace pelmora::emu::devices
