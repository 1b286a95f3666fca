/*
 * Holds the state of the simulated Bluetooth stack: the world, the open links, the stored PINs and
 * the notifications. A change is made under mutex_, where commit() saves the new world before it
 * replaces the old one, and links that are lost raise BTE_DISCONNECTION. Changes of reach are
 * collected meanwhile and passed to announce() after the lock is released. Queries return copies
 * taken under the same lock. powerOn() loads the world and starts with no links; powerOff() drops
 * the links again.
 */
#include "bluetooth_stack.h"

#include "trace/radio_trace.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/bluetooth.h"
#include "kernel/kernel.h"
#include "lookup.h"
#include "stack_call.h"

namespace pelmora::emu::bluetooth {

namespace {
RegisterComponent<BluetoothStack> registration{boot_order::bluetooth};

constexpr const char* timeScaleVariable = "PELMORA_BT_TIME_SCALE";

// The scale $PELMORA_BT_TIME_SCALE sets: 1 when it is unset or empty, else a number from 0 to
// 1000; nothing when its text is not such a number.
std::optional<double> scaleFromEnvironment() {
    const char* text = std::getenv(timeScaleVariable);
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    // Text left after the number, as in "1.5x", is refused. The negated comparison also refuses
    // NaN, for which `scale < 0.0` would be false and let it through.
    if (*end != '\0' || !(scale >= 0.0) || scale > 1000.0) return std::nullopt;
    return scale;
}
}  // namespace

BluetoothStack::BluetoothStack(Handheld& handheld) : handheld_(handheld) {}

BluetoothStack& BluetoothStack::current() { return Handheld::current().get<BluetoothStack>(); }

void BluetoothStack::makeFactoryImage() { World::defaultWorld().save(handheld_.root().worldFile()); }

void BluetoothStack::powerOn() {
    // A mistyped scale stops the boot rather than running the neighbourhood at another speed.
    if (!scaleFromEnvironment())
        throw std::runtime_error(std::string(timeScaleVariable) +
                                 " must be a number from 0 to 1000, not \"" +
                                 std::getenv(timeScaleVariable) + "\"");
    // No default stands in for a world that does not load: the boot stops on it.
    World loaded = World::load(handheld_.root().worldFile());
    // The faults are handed over before `loaded` is moved into world_ below.
    kernel::FaultPlan::instance().replaceWorldFaults(loaded.faults);
    {
        std::lock_guard lock(mutex_);
        world_ = std::move(loaded);
        links_ = Links();
    }
    pins_.attach(handheld_.root().stackPinsFile());
    notifications_.clear();
}

void BluetoothStack::powerOff() {
    notifications_.clear();
    pins_.detach();
    std::lock_guard lock(mutex_);
    links_ = Links();
}

World BluetoothStack::world() const {
    std::lock_guard lock(mutex_);
    return world_;
}

// The number of times the running stack has gone down. Two equal readings mean it did not go down
// in between; checking stackRunning() twice would miss a stop followed by a restart.
unsigned BluetoothStack::stackRun() const {
    std::lock_guard lock(mutex_);
    return stackDowns_;
}

// The caller holds mutex_. Saving comes first, so if it throws, world_ and the count still
// describe the old state. Only a change from running to stopped raises the count.
void BluetoothStack::commit(World changed) {
    changed.save(handheld_.root().worldFile());
    if (world_.radio.stackRunning && !changed.radio.stackRunning) ++stackDowns_;
    world_ = std::move(changed);
}

// The caller holds mutex_. An unknown address counts as unreachable, and a radio mode other than
// off is enough.
bool BluetoothStack::reachableLocked(BT_ADDR address) const {
    if (!world_.radio.stackRunning || world_.radio.mode == RadioMode::off) return false;
    const RemoteDevice* device = world_.find(address);
    return device && device->inRange;
}

// Called without mutex_ held, so a watcher may query the stack. A radioOff change stands for all
// links at once and carries address 0.
void BluetoothStack::announce(const std::vector<ReachChange>& changes) {
    if (auto* radioTrace = trace::RadioTrace::current())
        for (const auto& change : changes)
            change.why == ReachLoss::radioOff ? radioTrace->allLinksLost() : radioTrace->linkLost(change.address);
    for (const auto& change : changes) watchers_.tell(change);
}

void BluetoothStack::setWorld(World world) {
    std::vector<ReachChange> changes;
    {
        std::lock_guard lock(mutex_);
        std::set<BT_ADDR> reachableBefore;
        for (const auto& device : world_.devices)
            if (reachableLocked(device.address)) reachableBefore.insert(device.address);
        // This and reachableBefore must be taken before commit(), which overwrites the world they
        // are read from.
        const bool radioWasOn = world_.radio.stackRunning && world_.radio.mode != RadioMode::off;
        // Links whose device stays reachable keep their handles.
        Links previous = links_;
        commit(std::move(world));
        links_ = Links();
        for (BT_ADDR address : reachableBefore) {
            // Only devices that had a link matter here. One still reachable takes over its old
            // handle and connection count in the fresh table; one that is not gets a disconnection
            // event.
            auto handle = previous.handleOf(address);
            if (!handle) continue;
            if (reachableLocked(address)) {
                links_.adopt(*handle, address, previous.connections(*handle));
            } else {
                notifications_.deliver(makeEvent(BTE_DISCONNECTION, address));
            }
        }
        const bool radioIsOn = world_.radio.stackRunning && world_.radio.mode != RadioMode::off;
        // Turning the radio off is reported as one change, not one per device. Otherwise each
        // device that lost reach is reported, whether or not it had a link.
        if (radioWasOn && !radioIsOn) {
            changes.push_back({ReachLoss::radioOff, 0});
        } else {
            for (BT_ADDR address : reachableBefore)
                if (!reachableLocked(address)) changes.push_back({ReachLoss::worldReplaced, address});
        }
    }
    announce(changes);
}

LocalRadio BluetoothStack::radio() const {
    std::lock_guard lock(mutex_);
    return world_.radio;
}

std::optional<RemoteDevice> BluetoothStack::device(BT_ADDR address) const {
    std::lock_guard lock(mutex_);
    const RemoteDevice* found = world_.find(address);
    if (!found) return std::nullopt;
    // Copied while the lock is held, since `found` points into world_, which the next commit()
    // replaces.
    return *found;
}

bool BluetoothStack::stackRunning() const {
    std::lock_guard lock(mutex_);
    return world_.radio.stackRunning;
}

RadioMode BluetoothStack::radioMode() const {
    std::lock_guard lock(mutex_);
    return world_.radio.mode;
}

bool BluetoothStack::reachable(BT_ADDR address) const {
    std::lock_guard lock(mutex_);
    return reachableLocked(address);
}

bool BluetoothStack::hasLinkKey(BT_ADDR address) const {
    std::lock_guard lock(mutex_);
    return world_.radio.linkKeys.count(address) > 0;
}

void BluetoothStack::waitSimulated(unsigned milliseconds) const {
    // The scale is read once, so changing it later does not shorten a wait already begun. At scale
    // 0 there is no wait.
    const double scale = timeScale();
    if (scale <= 0) return;
    kernel::PendingActivity pending = kernel::kernel().beginActivity();
    std::mutex mutex;
    kernel::InterruptibleCondition never;
    std::unique_lock lock(mutex);
    // The condition is never true, so the wait ends by timeout or interruption. Rounding up keeps
    // short waits from vanishing: 1 ms at scale 0.25 waits 1 ms, not 0.
    never.wait(lock, DWORD(std::ceil(milliseconds * scale)), [] { return false; });
}

std::optional<WORD> BluetoothStack::linkTo(BT_ADDR address) const {
    std::lock_guard lock(mutex_);
    return links_.handleOf(address);
}

std::size_t BluetoothStack::linkCount() const {
    std::lock_guard lock(mutex_);
    return links_.size();
}

void BluetoothStack::setRadioMode(RadioMode mode) {
    std::vector<ReachChange> changes;
    {
        std::lock_guard lock(mutex_);
        // Setting the current mode again saves nothing and announces nothing.
        if (world_.radio.mode == mode) return;
        World changed = world_;
        changed.radio.mode = mode;
        commit(std::move(changed));
        if (mode == RadioMode::off) {
            for (BT_ADDR address : links_.closeAll())
                notifications_.deliver(makeEvent(BTE_DISCONNECTION, address));
            changes.push_back({ReachLoss::radioOff, 0});
        }
    }
    announce(changes);
}

bool BluetoothStack::setInRange(BT_ADDR address, bool inRange) {
    std::vector<ReachChange> changes;
    {
        std::lock_guard lock(mutex_);
        const RemoteDevice* found = world_.find(address);
        if (!found) return false;
        // True means the device is known, even when nothing had to change.
        if (found->inRange == inRange) return true;
        World changed = world_;
        // Looked up again because `found` points into world_, not into the copy.
        changed.find(address)->inRange = inRange;
        commit(std::move(changed));
        if (!inRange) {
            // The event needs an open link, but the loss of range is announced either way.
            if (links_.closeTo(address))
                notifications_.deliver(makeEvent(BTE_DISCONNECTION, address));
            changes.push_back({ReachLoss::leftRange, address});
        }
    }
    announce(changes);
    return true;
}

bool BluetoothStack::setDiscoverable(BT_ADDR address, bool discoverable) {
    std::lock_guard lock(mutex_);
    const RemoteDevice* found = world_.find(address);
    if (!found) return false;
    if (found->discoverable == discoverable) return true;
    World changed = world_;
    changed.find(address)->discoverable = discoverable;
    commit(std::move(changed));
    return true;
}

int BluetoothStack::runningResult() const {
    return stackRunning() ? int(ERROR_SUCCESS) : int(ERROR_SERVICE_NOT_ACTIVE);
}

double BluetoothStack::timeScale() const {
    std::lock_guard lock(mutex_);
    // A scale set by setTimeScale() wins over the environment. The fallback of 1 covers a variable
    // that no longer holds a valid number.
    return timeScale_ ? *timeScale_ : scaleFromEnvironment().value_or(1.0);
}

void BluetoothStack::setTimeScale(std::optional<double> scale) {
    std::vector<std::shared_ptr<Lookup>> underWay;
    double now = 1.0;
    {
        std::lock_guard lock(mutex_);
        timeScale_ = scale;
        now = timeScale_ ? *timeScale_ : scaleFromEnvironment().value_or(1.0);
        // The weak entries become owning pointers here, so the lookups stay alive until they are
        // rescaled after the lock is released.
        for (const auto& lookup : lookups_)
            if (auto held = lookup.lock()) underWay.push_back(std::move(held));
    }
    // Outside the stack's lock: a lookup waiting for its next answer holds its own lock and
    // asks the stack for the device.
    for (const auto& lookup : underWay) lookup->rescale(now);
}

void BluetoothStack::addLookup(const std::shared_ptr<Lookup>& lookup) {
    std::lock_guard lock(mutex_);
    // Finished lookups are cleared out on each addition, which keeps the list from growing without
    // end.
    std::erase_if(lookups_, [](const std::weak_ptr<Lookup>& held) { return held.expired(); });
    lookups_.push_back(lookup);
}

// Sends only the notification: the world and the links stay as they are.
unsigned BluetoothStack::injectEvent(DWORD eventId, BT_ADDR address) {
    return notifications_.deliver(makeEvent(eventId, address));
}

}  // namespace pelmora::emu::bluetooth

namespace pelmora::emu::bluetooth {

// The table is built on the first call and shared by later ones.
const kernel::ErrorTable& stackErrors() {
    static const kernel::ErrorTable table = kernel::ErrorTable().otherwise(ERROR_SERVICE_NOT_ACTIVE);
    return table;
}

}  // namespace pelmora::emu::bluetooth
