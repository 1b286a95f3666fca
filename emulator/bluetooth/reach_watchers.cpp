/*
 * Keeps a table of callbacks, each removed when its Watch ends, and calls them all on a change.
 */
#include "reach_watchers.h"

#include <vector>

namespace pelmora::emu::bluetooth {

ReachWatchers::ReachWatchers() : table_(std::make_shared<Table>()) {}

ReachWatchers::Watch& ReachWatchers::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        this->~Watch();
        table_ = std::move(other.table_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

// The weak pointer lets a Watch outlive the watchers. Ids start at 1, so erasing id 0 removes
// nothing.
ReachWatchers::Watch::~Watch() {
    if (auto table = table_.lock()) {
        std::lock_guard lock(table->mutex);
        table->callbacks.erase(id_);
    }
    table_.reset();
}

ReachWatchers::Watch ReachWatchers::watch(Callback callback) {
    std::lock_guard lock(table_->mutex);
    const auto id = ++table_->lastId;
    table_->callbacks.emplace(id, std::move(callback));
    return Watch(table_, id);
}

void ReachWatchers::tell(const ReachChange& change) const {
    // Calling copies outside the lock lets a callback add or drop a Watch without deadlock. One
    // dropped after the copy may still run.
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(table_->mutex);
        for (const auto& [id, callback] : table_->callbacks) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) callback(change);
}

}  // namespace pelmora::emu::bluetooth
