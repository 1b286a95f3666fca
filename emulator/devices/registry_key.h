// An open registry key of the device manager's own, closed when it goes out of scope.
#pragma once

#include <string>

#include "platform/registry.h"

namespace pelmora::emu::devices {

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // ERROR_SUCCESS or the registry's error.
    LONG create(HKEY parent, const std::u16string& path);
    LONG open(HKEY parent, const std::u16string& path);
    HKEY get() const { return key_; }

    LONG setString(const char16_t* name, const std::u16string& value);
    LONG setDword(const char16_t* name, DWORD value);
    // Nothing when the value is missing or of another type.
    bool readString(const char16_t* name, std::u16string& value) const;
    bool readDword(const char16_t* name, DWORD& value) const;
    // The name of subkey `index`, or false when there is none (or it cannot be read).
    bool subkeyName(DWORD index, std::u16string& name) const;

private:
    void close() noexcept;
    HKEY key_ = nullptr;
};

// Removes every subkey of `path` (the key itself stays). ERROR_SUCCESS also when the key
// does not exist.
LONG removeSubkeys(HKEY parent, const std::u16string& path);

}  // namespace pelmora::emu::devices
