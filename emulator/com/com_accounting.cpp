#include "com_accounting.h"

#include <cstdio>
#include <cstdlib>

namespace pelmora::emu::com {

ComAccounting& ComAccounting::instance() {
    static ComAccounting accounting;
    return accounting;
}

// Objects are made and given back by the thousand in a parse: the slot of a kind is found by
// comparing addresses, and taken under the lock only the first time a kind is met.
ComAccounting::KindSlot& ComAccounting::slotOf(std::string_view kind) {
    for (KindSlot& slot : kinds_) {
        const char* name = slot.name.load(std::memory_order_acquire);
        if (name == kind.data() && slot.nameLength == kind.size()) return slot;
        if (!name) break;
    }
    std::lock_guard lock(mutex_);
    for (KindSlot& slot : kinds_) {
        const char* name = slot.name.load(std::memory_order_relaxed);
        if (name == kind.data() && slot.nameLength == kind.size()) return slot;
        if (!name) {
            slot.nameLength = kind.size();
            slot.name.store(kind.data(), std::memory_order_release);
            return slot;
        }
    }
    std::fprintf(stderr, "pelmora: more than %zu kinds of COM object\n", kindSlots);
    std::abort();
}

void ComAccounting::objectMade(std::string_view kind) { ++slotOf(kind).live; }

void ComAccounting::objectGone(std::string_view kind) {
    std::atomic<std::size_t>& live = slotOf(kind).live;
    std::size_t now = live.load();
    while (now > 0 && !live.compare_exchange_weak(now, now - 1)) {
    }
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
    for (const KindSlot& slot : kinds_) usage.liveObjects += slot.live.load();
    usage.liveAllocations = blocks_.size();
    usage.liveBytes = liveBytes_;
    usage.foreignFrees = foreignFrees_;
    return usage;
}

std::map<std::string, std::size_t> ComAccounting::liveObjectsByKind() const {
    std::lock_guard lock(mutex_);
    // Two slots may hold the same name from two places; they count together.
    std::map<std::string, std::size_t> live;
    for (const KindSlot& slot : kinds_) {
        const char* name = slot.name.load(std::memory_order_acquire);
        if (!name) break;
        if (const std::size_t now = slot.live.load(); now > 0)
            live[std::string(name, slot.nameLength)] += now;
    }
    return live;
}

void ComAccounting::limitAllocations(std::optional<std::size_t> count) {
    std::lock_guard lock(mutex_);
    allocationsLeft_ = count;
}

}  // namespace pelmora::emu::com
