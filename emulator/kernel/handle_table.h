// The process-wide table of kernel object handles. Every kind of kernel object (threads now;
// message queues, events, sockets from other subsystems) derives from KernelObject and is
// added with HandleTable::add.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base.h"

namespace pelmora::emu::kernel {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WaitForSingleObject on the object's handle: WAIT_OBJECT_0 when it is signalled,
    // WAIT_TIMEOUT after `milliseconds`. Blocks through an InterruptibleCondition. Objects that
    // cannot be waited on keep this default: WAIT_FAILED with ERROR_INVALID_HANDLE.
    virtual DWORD wait(DWORD milliseconds);
    // Called when the handle is closed (the object may live on while others hold it).
    virtual void handleClosed() {}
};

class HandleTable {
public:
    // A new non-zero handle for `object`; handles are never reused within one table.
    HANDLE add(std::shared_ptr<KernelObject> object);
    // Null for an unknown or closed handle.
    std::shared_ptr<KernelObject> find(HANDLE handle) const;
    // Null also when the object is of another kind.
    template <class T>
    std::shared_ptr<T> find(HANDLE handle) const {
        return std::dynamic_pointer_cast<T>(find(handle));
    }
    // False for an unknown handle.
    bool close(HANDLE handle);
    // Closes every handle (at shutdown).
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
    // 32-bit values, multiples of 4 as the platform's, starting well away from 0.
    std::uint32_t lastHandle_ = 0x1000;
};

}  // namespace pelmora::emu::kernel
