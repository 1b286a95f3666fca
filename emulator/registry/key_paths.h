// Walking a subkey path (name_rules.h) from a key, inside a transaction of the store.
#pragma once

#include <optional>
#include <string_view>

#include "tree_queries.h"

namespace pelmora::emu::registry {

// Throws RegistryError(ERROR_KEY_DELETED) when the key is gone, as a handle's key is once deleted.
void requireExists(TreeQueries& tree, KeyId key);

// The key the path names, or nullopt when some part of it does not exist.
std::optional<KeyId> findPath(TreeQueries& tree, KeyId base, std::u16string_view path);

struct CreatedKey {
    KeyId key;
    bool createdNew;  // false when the last component existed already
};
// Creates every missing key along the path; only a newly created last key takes `keyClass`.
CreatedKey createPath(TreeQueries& tree, KeyId base, std::u16string_view path,
                      std::u16string_view keyClass = {});

}  // namespace pelmora::emu::registry
