// What the registry accepts as key paths and value names.
//
// A subkey path is a backslash-separated list of key names relative to an open key:
// - the empty path (or a null one, where the function allows it) names the key itself;
// - a leading backslash is refused, and so is an empty component ("A\\B");
// - one trailing backslash is ignored ("A\" is "A");
// - each component is at most MAX_KEY_NAME_CHARS characters.
// A value name is at most MAX_VALUE_NAME_CHARS characters; null and "" both name the default
// value. Bad paths and over-long names to be written give ERROR_INVALID_PARAMETER.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace pelmora::emu::registry {

inline std::u16string_view textOf(LPCWSTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Copies a name with its terminator when it fits `capacity` characters (terminator included).
inline bool copyName(std::u16string_view name, LPWSTR buffer, DWORD capacity) {
    if (name.size() + 1 > capacity) return false;
    std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
    buffer[name.size()] = u'\0';
    return true;
}

// Throws RegistryError(ERROR_INVALID_PARAMETER) for a path the rules above refuse.
std::vector<std::u16string_view> splitSubkeyPath(std::u16string_view path);

bool isValidKeyName(std::u16string_view name);
bool isValidValueName(std::u16string_view name);

}  // namespace pelmora::emu::registry
