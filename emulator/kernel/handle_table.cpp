/*
 * Maps handle numbers to shared kernel objects under one mutex. Closing takes the object out of
 * the map first and notifies it after unlocking, so the object's own code can use the table again.
 */
#include "handle_table.h"

#include <vector>

#include "locked_copy.h"
#include "platform/kernel.h"

namespace pelmora::emu::kernel {

DWORD KernelObject::wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE HandleTable::add(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    // Counting from 0x1000, the first handle is 0x1004 and the second 0x1008.
    lastHandle_ += 4;
    objects_.emplace(lastHandle_, std::move(object));
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(lastHandle_));
}

std::shared_ptr<KernelObject> HandleTable::find(HANDLE handle) const {
    return lockedCopy(mutex_, objects_, reinterpret_cast<std::uintptr_t>(handle)).value_or(nullptr);
}

bool HandleTable::close(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == objects_.end()) return false;
        // Moved to a variable that outlives the lock, so if this is the last reference the object
        // is destroyed after unlocking.
        object = std::move(found->second);
        objects_.erase(found);
    }
    // Outside the lock: the object may close other handles as it goes.
    object->handleClosed();
    return true;
}

void HandleTable::clear() {
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> closing;
    {
        std::lock_guard lock(mutex_);
        // The table is already empty when the objects are notified, so an object that closes
        // another handle from this batch gets false, and none is notified twice.
        closing.swap(objects_);
    }
    for (auto& [handle, object] : closing) object->handleClosed();
}

std::size_t HandleTable::size() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

}  // namespace pelmora::emu::kernel
