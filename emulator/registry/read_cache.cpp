/*
 * Empties both maps together, when the cache is switched on or off and when the change count
 * differs.
 */
#include "read_cache.h"

namespace pelmora::emu::registry {

void ReadCache::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    values_.clear();
    paths_.clear();
}

void ReadCache::catchUp(std::uint64_t count) {
    if (count == count_) return;
    values_.clear();
    paths_.clear();
    count_ = count;
}

}  // namespace pelmora::emu::registry
