// The drivers listed under HKLM\Drivers\BuiltIn, which the device manager starts at boot.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::devices {

inline constexpr char16_t builtInKeyPath[] = u"Drivers\\BuiltIn";
inline constexpr char16_t gpsMultiplexerKeyPath[] =
    u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer";

struct BuiltInDriver {
    std::u16string key;  // "Drivers\BuiltIn\Serial", as the Active key's "Key" gives it
    std::u16string prefix;
    DWORD index = 0;
    std::u16string dll;
};

// The device manager's part of the factory image: the serial and infrared drivers under
// Drivers\BuiltIn, and the port the GPS multiplexer answers on. Throws std::runtime_error when
// the registry does not take them.
void writeFactoryDrivers();

// In enumeration order. A key without "Prefix" and "Dll" strings and an "Index" DWORD is left
// out: it cannot be started.
std::vector<BuiltInDriver> readBuiltInDrivers();

}  // namespace pelmora::emu::devices
