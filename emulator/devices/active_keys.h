// HKLM\Drivers\Active: one key per device the device manager activated (the built-in drivers
// it starts at boot), named by a two-digit number that increases through the power cycle, with
// "Name" ("COM5:"), "Hnd" (the handle) and "Key" (its key under Drivers\BuiltIn). A device
// made with RegisterDevice alone has no key here, as on the device: every Bluetooth port.
// The keys are written without waiting for the disk, since every boot clears them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base.h"

namespace pelmora::emu::devices {

inline constexpr char16_t activeKeyPath[] = u"Drivers\\Active";

class ActiveKeys {
public:
    // Removes every key, also those a crash left behind, and starts the numbering again.
    LONG clear();
    // Writes the key of a new device; its name (e.g. "03") is put in `keyName`. On failure
    // nothing of it stays. "Key" is left out when `builtInKey` is empty.
    LONG add(const std::u16string& deviceName, std::uint32_t handle,
             const std::u16string& builtInKey, std::u16string& keyName);
    LONG remove(const std::u16string& keyName);

private:
    unsigned nextNumber_ = 1;
};

}  // namespace pelmora::emu::devices
