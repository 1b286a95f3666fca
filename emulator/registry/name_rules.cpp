/*
 * Checks names and cuts subkey paths into components. The components are views into the caller's
 * text, so that text must outlive them.
 */
#include "name_rules.h"

#include "registry_error.h"

namespace pelmora::emu::registry {

bool isValidKeyName(std::u16string_view name) {
    return !name.empty() && name.size() <= MAX_KEY_NAME_CHARS && name.find(u'\\') == name.npos;
}

bool isValidValueName(std::u16string_view name) { return name.size() <= MAX_VALUE_NAME_CHARS; }

std::vector<std::u16string_view> splitSubkeyPath(std::u16string_view path) {
    std::vector<std::u16string_view> components;
    if (path.empty()) return components;
    if (path.front() == u'\\') throw RegistryError(ERROR_INVALID_PARAMETER);
    // Removes one backslash and no more: after A with two trailing backslashes an empty last
    // component remains, and the loop refuses it.
    if (path.back() == u'\\') path.remove_suffix(1);
    while (true) {
        const auto separator = path.find(u'\\');
        // For the last component the separator is npos, and substr then takes the rest of the
        // path.
        const auto component = path.substr(0, separator);
        if (!isValidKeyName(component)) throw RegistryError(ERROR_INVALID_PARAMETER);
        components.push_back(component);
        if (separator == path.npos) break;
        path.remove_prefix(separator + 1);
    }
    return components;
}

}  // namespace pelmora::emu::registry
