/*
 * Follows a subkey path one component at a time, each key found or created becoming the parent for
 * the next. Everything runs on the caller's TreeQueries, so the caller's transaction spans the
 * whole walk.
 */
#include "key_paths.h"

#include "name_rules.h"
#include "registry_error.h"

namespace pelmora::emu::registry {

void requireExists(TreeQueries& tree, KeyId key) {
    if (!tree.exists(key)) throw RegistryError(ERROR_KEY_DELETED);
}

// An empty path returns the base without looking it up, so a deleted base would pass as found;
// callers check its existence first.
std::optional<KeyId> findPath(TreeQueries& tree, KeyId base, std::u16string_view path) {
    KeyId key = base;
    for (auto component : splitSubkeyPath(path)) {
        auto next = tree.subkey(key, component);
        if (!next) return std::nullopt;
        key = *next;
    }
    return key;
}

CreatedKey createPath(TreeQueries& tree, KeyId base, std::u16string_view path,
                      std::u16string_view keyClass) {
    const auto components = splitSubkeyPath(path);
    CreatedKey result{base, false};
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (auto next = tree.subkey(result.key, components[i])) {
            result = {*next, false};
            continue;
        }
        const bool last = i + 1 == components.size();
        // With A present, creating A\B\C gives B an empty class and C the caller's keyClass, and
        // ends with createdNew true.
        result = {tree.addSubkey(result.key, components[i], last ? keyClass : std::u16string_view()),
                  true};
    }
    return result;
}

}  // namespace pelmora::emu::registry
