/*
 * Hands out numbers for open keys and maps them back to key ids. Hives are recognised by value
 * before the table is consulted, so they resolve without an entry and closing them succeeds
 * without an erase. The mutex guards each object's table, while the number counter is one atomic
 * shared by all objects.
 */
#include "key_handles.h"

#include <stdexcept>

#include "kernel/locked_copy.h"
#include "store_schema.h"

namespace pelmora::emu::registry {

std::optional<KeyId> KeyHandles::hiveKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return schema::classesRootId;
    if (key == HKEY_CURRENT_USER) return schema::currentUserId;
    if (key == HKEY_LOCAL_MACHINE) return schema::localMachineId;
    if (key == HKEY_USERS) return schema::usersId;
    return std::nullopt;
}

HKEY KeyHandles::open(KeyId key) {
    const auto value = next_.fetch_add(handleStep);
    // Values run 0x1000, 0x1004, 0x1008 and so on. Stopping at the lowest hive value keeps an
    // ordinary handle from being taken for a hive by hiveKey.
    if (value >= reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT))
        throw std::length_error("out of registry key handles");
    std::lock_guard lock(mutex_);
    open_.emplace(value, key);
    return reinterpret_cast<HKEY>(value);
}

std::optional<KeyId> KeyHandles::resolve(HKEY key) const {
    if (auto hive = hiveKey(key)) return hive;
    return kernel::lockedCopy(mutex_, open_, reinterpret_cast<std::uintptr_t>(key));
}

bool KeyHandles::close(HKEY key) {
    if (hiveKey(key)) return true;
    std::lock_guard lock(mutex_);
    return open_.erase(reinterpret_cast<std::uintptr_t>(key)) == 1;
}

void KeyHandles::closeAll() {
    std::lock_guard lock(mutex_);
    open_.clear();
}

std::size_t KeyHandles::openCount() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

}  // namespace pelmora::emu::registry
