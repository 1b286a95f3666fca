/*
 * Holds one registry handle and passes work on it to the platform's registry functions. Opening,
 * creating or resetting first closes the handle held so far, so one object never owns two. Writers
 * return the platform's error code, while readers reduce any failure to false and leave the
 * caller's output untouched.
 */
#include "registry_key.h"

#include <vector>

namespace pelmora::emu::registry {

// `parent` must not be the key this object holds, since that one is closed before the call uses
// it.
LONG RegistryKey::create(HKEY parent, const std::u16string& path) {
    close();
    DWORD disposition = 0;
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key_, &disposition);
}

LONG RegistryKey::open(HKEY parent, const std::u16string& path) {
    close();
    return RegOpenKeyExW(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
}

void RegistryKey::reset(HKEY key) {
    close();
    key_ = key;
}

void RegistryKey::close() noexcept {
    if (!key_) return;
    // Closing may be a termination point, and this may run while a terminated thread unwinds.
    try {
        RegCloseKey(key_);
    } catch (...) {
    }
    key_ = nullptr;
}

LONG RegistryKey::setString(const char16_t* name, const std::u16string& value) {
    // The size is in bytes and counts the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(char16_t)));
}

LONG RegistryKey::setDword(const char16_t* name, DWORD value) {
    return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

bool RegistryKey::readString(const char16_t* name, std::u16string& value) const {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The extra zeroed unit ends text stored without a terminator, and rounds up an odd size: 5
    // bytes give 5 / 2 + 1 = 3 units.
    std::vector<char16_t> buffer(bytes / sizeof(char16_t) + 1, u'\0');
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &bytes) != ERROR_SUCCESS)
        return false;
    value.assign(buffer.data());  // up to the first terminator, stored or added
    return true;
}

bool RegistryKey::readDword(const char16_t* name, DWORD& value) const {
    DWORD type = 0;
    DWORD read = 0;
    DWORD bytes = sizeof read;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &bytes) !=
        ERROR_SUCCESS)
        return false;
    // A REG_DWORD stored with fewer than four bytes is refused too, rather than returned partly
    // filled.
    if (type != REG_DWORD || bytes != sizeof read) return false;
    value = read;
    return true;
}

bool RegistryKey::subkeyName(DWORD index, std::u16string& name) const {
    WCHAR buffer[MAX_KEY_NAME_CHARS + 1];
    DWORD chars = MAX_KEY_NAME_CHARS + 1;
    if (RegEnumKeyExW(key_, index, buffer, &chars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // On input `chars` is the buffer's capacity with the terminator; on success it is the name's
    // length without it.
    name.assign(buffer, chars);
    return true;
}

}  // namespace pelmora::emu::registry
