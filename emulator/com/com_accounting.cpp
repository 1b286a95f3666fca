#include "com_accounting.h"

#include <cstdlib>

namespace pelmora::emu::com {

ComAccounting& ComAccounting::instance() {
    static ComAccounting accounting;
    return accounting;
}

void ComAccounting::objectMade(std::string_view kind) {
    std::lock_guard lock(mutex_);
    auto found = liveByKind_.find(kind);
    if (found == liveByKind_.end()) found = liveByKind_.emplace(std::string(kind), 0).first;
    ++found->second;
}

void ComAccounting::objectGone(std::string_view kind) {
    std::lock_guard lock(mutex_);
    auto found = liveByKind_.find(kind);
    if (found == liveByKind_.end() || found->second == 0) return;
    if (--found->second == 0) liveByKind_.erase(found);
}

void* ComAccounting::allocate(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (allocationsLeft_) {
        if (*allocationsLeft_ == 0) return nullptr;
        --*allocationsLeft_;
    }
    // A block of no bytes is still a block of its own, as the platform's allocator gives.
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) return nullptr;
    blocks_.emplace(block, bytes);
    liveBytes_ += bytes;
    return block;
}

bool ComAccounting::free(void* block) {
    std::lock_guard lock(mutex_);
    auto found = blocks_.find(block);
    if (found == blocks_.end()) {
        ++foreignFrees_;
        return false;
    }
    liveBytes_ -= found->second;
    blocks_.erase(found);
    std::free(block);
    return true;
}

ComUsage ComAccounting::usage() const {
    std::lock_guard lock(mutex_);
    ComUsage usage;
    for (const auto& [kind, count] : liveByKind_) usage.liveObjects += count;
    usage.liveAllocations = blocks_.size();
    usage.liveBytes = liveBytes_;
    usage.foreignFrees = foreignFrees_;
    return usage;
}

std::map<std::string, std::size_t> ComAccounting::liveObjectsByKind() const {
    std::lock_guard lock(mutex_);
    return {liveByKind_.begin(), liveByKind_.end()};
}

void ComAccounting::limitAllocations(std::optional<std::size_t> count) {
    std::lock_guard lock(mutex_);
    allocationsLeft_ = count;
}

}  // namespace pelmora::emu::com
