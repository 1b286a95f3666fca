// A copy of one entry of a map that threads share, taken while the map's mutex is held, so that
// the caller goes on with it after the lock is let go.
#pragma once

#include <mutex>
#include <optional>

namespace pelmora::emu::kernel {

// The entry `key` names, or nullopt when the map has none.
template <class Map, class Key>
std::optional<typename Map::mapped_type> lockedCopy(std::mutex& mutex, const Map& map,
                                                    const Key& key) {
    std::lock_guard lock(mutex);
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace pelmora::emu::kernel
