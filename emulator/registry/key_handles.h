// Open key handles of the emulated processes.
//
// A handle names one stored key by id and is valid on every thread until it is closed or the
// device shuts down (its processes end). Handle values are small multiples of 4 well below the
// predefined hive values (0x80000000 and up), never 0, and never reused within the process,
// not even by a handheld opened later. The predefined hives
// need no opening and ignore being closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/registry.h"
#include "tree_queries.h"

namespace pelmora::emu::registry {

class KeyHandles {
public:
    // The hive's key id, or nullopt when `key` is not one of the predefined hives.
    static std::optional<KeyId> hiveKey(HKEY key);

    HKEY open(KeyId key);
    // The key id a handle or hive names; nullopt for an unknown or closed handle.
    std::optional<KeyId> resolve(HKEY key) const;
    // False for an unknown or already closed handle.
    bool close(HKEY key);
    void closeAll();
    std::size_t openCount() const;

private:
    static constexpr std::uintptr_t firstHandle = 0x1000;
    static constexpr std::uintptr_t handleStep = 4;

    mutable std::mutex mutex_;
    std::unordered_map<std::uintptr_t, KeyId> open_;
    static inline std::atomic<std::uintptr_t> next_{firstHandle};
};

}  // namespace pelmora::emu::registry
