// The stack's side of pairing: links, authentication and link keys.
#include "bluetooth_stack.h"
#include "platform/bluetooth.h"
#include "trace/radio_trace.h"

namespace pelmora::emu::bluetooth {

namespace {
// Results of operations on a device the stack cannot use.
int unreachableResult(const World& world, BT_ADDR address) {
    // The order decides which error is reported: a stopped stack hides a radio that is off, and
    // either hides a device out of range.
    if (!world.radio.stackRunning) return int(ERROR_SERVICE_NOT_ACTIVE);
    if (world.radio.mode == RadioMode::off) return int(ERROR_NOT_READY);
    const RemoteDevice* device = world.find(address);
    if (!device || !device->inRange) return int(ERROR_TIMEOUT);  // the page found nobody
    return int(ERROR_SUCCESS);
}
}  // namespace

// Opens a link to the device or joins the one already open. The handle is written only on success.
// The inner block limits the lock to the decision, so other callers are not held up while a failed
// page runs out its time.
int BluetoothStack::createConnection(BT_ADDR address, WORD& handle) {
    {
        std::lock_guard lock(mutex_);
        auto* radioTrace = trace::RadioTrace::current();
        const int refused = unreachableResult(world_, address);
        if (refused == int(ERROR_SUCCESS)) {
            auto opened = links_.open(address);
            if (!opened) return int(ERROR_NOT_ENOUGH_MEMORY);
            handle = opened->handle;
            // Only a connection that brings up a new link is announced; a further connection to
            // the same device gets its handle without an event.
            if (opened->fresh) {
                notifications_.deliver(makeEvent(BTE_CONNECTION, address, handle));
                if (radioTrace) radioTrace->linkOpened(address, handle);
            }
            return int(ERROR_SUCCESS);
        }
        // Only the timeout goes on to wait, because a stopped stack or a radio that is off refuses
        // before any page is sent.
        if (refused != int(ERROR_TIMEOUT)) return refused;
        if (radioTrace) radioTrace->linkRefused(address);
    }
    // Nobody answers the page: the call returns when the page times out.
    waitSimulated(pageTimeoutMs);
    return int(ERROR_TIMEOUT);
}

int BluetoothStack::closeConnection(WORD handle) {
    std::lock_guard lock(mutex_);
    if (!world_.radio.stackRunning) return int(ERROR_SERVICE_NOT_ACTIVE);
    auto closed = links_.close(handle);
    if (!closed) return int(ERROR_NOT_FOUND);
    // The link ends with the last of its connections.
    if (!closed->ended) return int(ERROR_SUCCESS);
    // Sent only when the link has ended, so it pairs with the single event sent when the link was
    // fresh, however many connections shared it.
    notifications_.deliver(makeEvent(BTE_DISCONNECTION, closed->address, handle));
    if (auto* radioTrace = trace::RadioTrace::current()) radioTrace->linkClosed(closed->address);
    return int(ERROR_SUCCESS);
}

// Uses a stored link key if there is one, and otherwise compares the PIN held for the address with
// the device's own. Success by PIN stores a key, so the next call takes the first path and sends
// no second key event.
int BluetoothStack::authenticate(BT_ADDR address) {
    std::lock_guard lock(mutex_);
    if (int refused = unreachableResult(world_, address)) return refused;
    // Authentication runs on an open link.
    if (!links_.handleOf(address)) return int(ERROR_NOT_FOUND);
    auto* radioTrace = trace::RadioTrace::current();
    if (world_.radio.linkKeys.count(address)) {
        if (radioTrace) radioTrace->authenticated(address, trace::Authentication::withLinkKey);
        return int(ERROR_SUCCESS);
    }
    // The lookup cannot come back null here: unreachableResult found the device under the same
    // lock.
    const RemoteDevice& device = *world_.find(address);
    // The PIN is compared, never shown.
    const bool accepted = device.pin.empty() || pins_.holds(address, device.pin);
    if (radioTrace) radioTrace->authenticated(address, accepted ? trace::Authentication::withPin : trace::Authentication::refused);
    if (!accepted) return int(ERROR_NOT_AUTHENTICATED);
    // The change is made on a copy and handed to commit; world_ is not edited in place.
    World changed = world_;
    changed.radio.linkKeys.insert(address);
    commit(std::move(changed));
    notifications_.deliver(makeEvent(BTE_KEY_NOTIFY, address));
    return int(ERROR_SUCCESS);
}

// Stores a key when the held PIN already matches the device's, without needing an open link or a
// device in range. A device with no PIN gets no key here, although authenticate accepts it. When
// nothing applies it returns silently.
void BluetoothStack::keepLinkKeyOfPin(BT_ADDR address) {
    std::lock_guard lock(mutex_);
    if (world_.radio.linkKeys.count(address)) return;
    const RemoteDevice* device = world_.find(address);
    // The PIN is compared, never shown.
    if (!device || device->pin.empty() || !pins_.holds(address, device->pin)) return;
    World changed = world_;
    changed.radio.linkKeys.insert(address);
    commit(std::move(changed));
    notifications_.deliver(makeEvent(BTE_KEY_NOTIFY, address));
}

int BluetoothStack::revokeLinkKey(BT_ADDR address) {
    std::lock_guard lock(mutex_);
    if (!world_.radio.stackRunning) return int(ERROR_SERVICE_NOT_ACTIVE);
    // Revoking a key that is not there counts as success and sends no event. The radio may be off,
    // since only the stack has to run.
    if (!world_.radio.linkKeys.count(address)) return int(ERROR_SUCCESS);
    World changed = world_;
    changed.radio.linkKeys.erase(address);
    commit(std::move(changed));
    notifications_.deliver(makeEvent(BTE_KEY_REVOKED, address));
    return int(ERROR_SUCCESS);
}

}  // namespace pelmora::emu::bluetooth
