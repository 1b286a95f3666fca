// Reading and writing the device manager's registry keys in tests, through the platform's own
// registry functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace pelmora::testing {

// What one HKLM\Drivers\Active\NN key holds; each value must have the exact type it should.
struct ActiveKey {
    std::u16string name;  // "Name", REG_SZ
    DWORD handle = 0;     // "Hnd", REG_DWORD
    std::optional<std::u16string> builtInKey;  // "Key", REG_SZ, built-in drivers only
    bool wellFormed = true;  // false when a value has the wrong type or size
    bool operator==(const ActiveKey&) const = default;
};

// Every Drivers\Active key by its name ("01").
std::map<std::u16string, ActiveKey> readActiveKeys();

// The names of the subkeys of an HKLM key, in enumeration order; empty when it is missing.
std::vector<std::u16string> subkeyNames(const std::u16string& path);

void deleteKeyTree(const std::u16string& path);
void setString(const std::u16string& path, const char16_t* name, const std::u16string& value);
void setDword(const std::u16string& path, const char16_t* name, DWORD value);

// A Drivers\BuiltIn entry; a missing field is not written.
struct BuiltInEntry {
    std::u16string key;
    std::optional<std::u16string> prefix;
    std::optional<DWORD> index;
    std::optional<std::u16string> dll;
};
// Replaces everything under Drivers\BuiltIn with these entries.
void writeBuiltIns(const std::vector<BuiltInEntry>& entries);

}  // namespace pelmora::testing
