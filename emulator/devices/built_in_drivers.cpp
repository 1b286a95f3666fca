#include "built_in_drivers.h"

#include "registry_key.h"

namespace pelmora::emu::devices {

std::vector<BuiltInDriver> readBuiltInDrivers() {
    std::vector<BuiltInDriver> drivers;
    const std::u16string builtInPath = builtInKeyPath;
    RegistryKey builtIn;
    if (builtIn.open(HKEY_LOCAL_MACHINE, builtInPath) != ERROR_SUCCESS) return drivers;
    std::u16string name;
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
