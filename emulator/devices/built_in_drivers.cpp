/*
 * Writes the default driver entries into the registry and reads the driver list back for boot. The
 * writer is strict and throws on the first value refused, while the reader is lenient and passes
 * over entries it cannot use.
 */
#include "built_in_drivers.h"

#include <stdexcept>

#include "infrared_port_driver.h"
#include "registry/registry_key.h"
#include "serial_driver.h"

namespace pelmora::emu::devices {

using registry::RegistryKey;

namespace {

void writeBuiltInDriver(const std::u16string& name, std::u16string_view dll, DWORD index) {
    RegistryKey key;
    // The chain stops at the first failure, so an entry may be left partly written when this
    // throws.
    if (key.create(HKEY_LOCAL_MACHINE, std::u16string(builtInKeyPath) + u"\\" + name) != ERROR_SUCCESS ||
        key.setString(u"Prefix", u"COM") != ERROR_SUCCESS || key.setDword(u"Index", index) != ERROR_SUCCESS ||
        key.setString(u"Dll", std::u16string(dll)) != ERROR_SUCCESS)
        throw std::runtime_error("the factory image's built-in drivers cannot be written");
}

}  // namespace

void writeFactoryDrivers() {
    // With the prefix COM, these indexes become the device names COM1: and COM3: at registration.
    writeBuiltInDriver(u"Serial", SerialDriver::file, 1);
    writeBuiltInDriver(u"IrCOMM", InfraredPortDriver::file, 3);
    RegistryKey multiplexer;
    if (multiplexer.create(HKEY_LOCAL_MACHINE, gpsMultiplexerKeyPath) != ERROR_SUCCESS ||
        multiplexer.setString(u"DriverInterface", u"COM4:") != ERROR_SUCCESS)
        throw std::runtime_error("the factory image's GPS multiplexer key cannot be written");
}

std::vector<BuiltInDriver> readBuiltInDrivers() {
    std::vector<BuiltInDriver> drivers;
    const std::u16string builtInPath = builtInKeyPath;
    RegistryKey builtIn;
    // No BuiltIn key means an empty list, not an error.
    if (builtIn.open(HKEY_LOCAL_MACHINE, builtInPath) != ERROR_SUCCESS) return drivers;
    std::u16string name;
    // The index counts subkeys, not accepted drivers, so it moves on past a skipped entry as well.
    for (DWORD index = 0; builtIn.subkeyName(index, name); ++index) {
        RegistryKey entry;
        if (entry.open(builtIn.get(), name) != ERROR_SUCCESS) continue;
        BuiltInDriver driver;
        driver.key = builtInPath + u"\\" + name;
        if (entry.readString(u"Prefix", driver.prefix) && entry.readDword(u"Index", driver.index) &&
            entry.readString(u"Dll", driver.dll))
            drivers.push_back(std::move(driver));
    }
    return drivers;
}

}  // namespace pelmora::emu::devices
