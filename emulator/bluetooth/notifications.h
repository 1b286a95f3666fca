// Stack notifications: message queues registered for classes of events, and the BTEVENT
// records the stack writes into them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "kernel/handle_table.h"
#include "kernel/message_queue.h"
#include "platform/bluetooth.h"

namespace pelmora::emu::bluetooth {

// The class an event id belongs to (its hundreds: 1xx connections, 2xx pairing, 3xx device,
// 4xx stack, 5xx AVDTP); 0 for an id of no class.
DWORD eventClassOf(DWORD eventId);

// The record as a queue receives it: the id, and for the events about one remote device the
// size of the event's own data at byte 8 and the address at byte 16.
BTEVENT makeEvent(DWORD eventId, BT_ADDR address);
// A connection event also names the link: its 16-bit handle at byte 12.
BTEVENT makeEvent(DWORD eventId, BT_ADDR address, WORD connection);

// The kernel object behind a RequestBluetoothNotifications handle.
class NotificationRequest : public kernel::KernelObject {
public:
    explicit NotificationRequest(std::uint64_t id) : id_(id) {}
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_;
};

class Notifications {
public:
    // Returns the id of the new registration.
    std::uint64_t add(DWORD classes, std::shared_ptr<kernel::MessageQueue> queue);
    bool remove(std::uint64_t id);
    void clear();

    // Writes the event into every queue registered for its class that still has a reader;
    // returns how many took it. A full queue misses the event, as it would on the device.
    unsigned deliver(const BTEVENT& event);
    std::size_t size() const;

private:
    struct Registration {
        DWORD classes;
        std::shared_ptr<kernel::MessageQueue> queue;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Registration> registrations_;
    std::uint64_t lastId_ = 0;
};

}  // namespace pelmora::emu::bluetooth
