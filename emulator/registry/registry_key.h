// An open registry key of emulator code, closed when it goes out of scope: the one way the
// emulator's own components, the .reg reader and writer and the hosts hold a key. A hive handle
// (HKEY_LOCAL_MACHINE, ...) may be held too; closing one changes nothing.
#pragma once

#include <string>

#include "platform/registry.h"

namespace pelmora::emu::registry {

class RegistryKey {
public:
    RegistryKey() = default;
    // Takes `key` over.
    explicit RegistryKey(HKEY key) : key_(key) {}
    ~RegistryKey() { close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // ERROR_SUCCESS or the registry's error; the key held so far is closed first.
    LONG create(HKEY parent, const std::u16string& path);
    LONG open(HKEY parent, const std::u16string& path);
    // Closes the key held so far and takes `key` over.
    void reset(HKEY key = nullptr);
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

}  // namespace pelmora::emu::registry
