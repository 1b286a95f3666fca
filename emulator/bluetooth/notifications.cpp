/*
 * Builds event records and hands them to the queues registered for their class. The class is
 * derived from the event id, both when a record is filled and when it is delivered, so the two
 * cannot disagree. A mutex guards the registrations, but posting happens after it is released, on
 * a copied list of queues.
 */
#include "notifications.h"

#include <cstring>
#include <vector>

namespace pelmora::emu::bluetooth {

DWORD eventClassOf(DWORD eventId) {
    // Integer division keeps the hundreds: 204 gives 2, the pairing class, while 99 and 600 give 0
    // and 6, which match no class.
    switch (eventId / 100) {
        case 1: return BTE_CLASS_CONNECTIONS;
        case 2: return BTE_CLASS_PAIRING;
        case 3: return BTE_CLASS_DEVICE;
        case 4: return BTE_CLASS_STACK;
        case 5: return BTE_CLASS_AVDTP;
        default: return 0;
    }
}

BTEVENT makeEvent(DWORD eventId, BT_ADDR address) {
    BTEVENT event;
    std::memset(&event, 0, sizeof(event));
    event.dwEventId = eventId;
    const DWORD eventClass = eventClassOf(eventId);
    if (eventClass == BTE_CLASS_CONNECTIONS || eventClass == BTE_CLASS_PAIRING) {
        // Connection events carry 24 bytes of their own, link key events 40 (with the key).
        const DWORD size = eventClass == BTE_CLASS_PAIRING ? 40 : 24;
        // The size fills the first 4 bytes and the address starts at 8. Bytes 4 to 7 stay zero
        // unless the overload with a connection handle fills them.
        std::memcpy(event.baEventData, &size, sizeof(size));
        std::memcpy(event.baEventData + 8, &address, sizeof(address));
    }
    return event;
}

BTEVENT makeEvent(DWORD eventId, BT_ADDR address, WORD connection) {
    BTEVENT event = makeEvent(eventId, address);
    std::memcpy(event.baEventData + 4, &connection, sizeof(connection));
    return event;
}

std::uint64_t Notifications::add(DWORD classes, std::shared_ptr<kernel::MessageQueue> queue) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and are not reused, even after clear(), so a stale id cannot remove a later
    // registration.
    registrations_.emplace(++lastId_, Registration{classes, std::move(queue)});
    return lastId_;
}

bool Notifications::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return registrations_.erase(id) > 0;
}

void Notifications::clear() {
    std::lock_guard lock(mutex_);
    registrations_.clear();
}

unsigned Notifications::deliver(const BTEVENT& event) {
    const DWORD eventClass = eventClassOf(event.dwEventId);
    if (eventClass == 0) return 0;
    // These shared pointers keep the queues alive while posting. A registration removed after the
    // copy can still receive this event, and a queue registered twice for the class gets it twice.
    std::vector<std::shared_ptr<kernel::MessageQueue>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, registration] : registrations_)
            if (registration.classes & eventClass) targets.push_back(registration.queue);
    }
    unsigned delivered = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
    for (const auto& queue : targets) {
        // A queue whose messages are too small for a whole record is passed over, so no reader
        // gets a truncated event.
        if (!queue->hasReaders() || queue->maxMessageBytes() < sizeof(event)) continue;
        if (queue->tryPost({std::vector<std::uint8_t>(bytes, bytes + sizeof(event)), 0}))
            ++delivered;
    }
    return delivered;
}

std::size_t Notifications::size() const {
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

}  // namespace pelmora::emu::bluetooth
