#include "active_keys.h"

#include <cstdio>

#include "registry_key.h"

namespace pelmora::emu::devices {

namespace {
const std::u16string activePath = activeKeyPath;
}

LONG ActiveKeys::clear() {
    nextNumber_ = 1;
    return removeSubkeys(HKEY_LOCAL_MACHINE, activePath);
}

LONG ActiveKeys::add(const std::u16string& deviceName, std::uint32_t handle,
                     const std::u16string& builtInKey, std::u16string& keyName) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02u", nextNumber_++);
    keyName.assign(digits, digits + std::char_traits<char>::length(digits));

    LONG status = ERROR_SUCCESS;
    {
        RegistryKey key;
        status = key.create(HKEY_LOCAL_MACHINE, activePath + u"\\" + keyName);
        if (status != ERROR_SUCCESS) return status;
        status = key.setString(u"Name", deviceName);
        if (status == ERROR_SUCCESS) status = key.setDword(u"Hnd", handle);
        if (status == ERROR_SUCCESS && !builtInKey.empty()) status = key.setString(u"Key", builtInKey);
    }
    if (status != ERROR_SUCCESS) remove(keyName);
    return status;
}

LONG ActiveKeys::remove(const std::u16string& keyName) {
    RegistryKey active;
    LONG status = active.open(HKEY_LOCAL_MACHINE, activePath);
    if (status != ERROR_SUCCESS) return status;
    return RegDeleteKeyW(active.get(), keyName.c_str());
}

}  // namespace pelmora::emu::devices
