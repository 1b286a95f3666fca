/*
 * Makes links to simulated services and drops those whose device can no longer be reached.
 * connect() passes a request through reachability, authentication, service choice and the
 * behaviour's own accept() before a connection exists. The caller owns the connection; links_
 * holds weak references, so releasing the result is enough to end a link. A watcher thread,
 * started by powerOn() and joined by powerOff(), compares standing links with the stack's world.
 * mutex_ guards running_ and links_ and is not held while connections are dropped.
 */
#include "rfcomm_links.h"

#include <algorithm>
#include <system_error>

#include "behaviour_catalogue.h"
#include "bluetooth/bluetooth_stack.h"
#include "bluetooth/trace/radio_trace.h"
#include "link_conditions.h"

namespace pelmora::emu::bluetooth::link {

namespace {

RegisterComponent<RfcommLinks> registration{boot_order::bluetooth + 1};

// How often standing links are held against the neighbourhood.
constexpr auto recheck = std::chrono::milliseconds(100);

// A second of the devices' time: real time scaled as the stack's simulated time is, so that a
// test that sets the stack's scale sets the devices' too.
std::chrono::milliseconds deviceSecond(const BluetoothStack& stack) {
    // Truncated to whole milliseconds: a scale of 0.25 gives 250 ms, a scale of 0 gives no wait at
    // all.
    return std::chrono::milliseconds(long(stack.timeScale() * 1000));
}

}  // namespace

RfcommLinks::RfcommLinks(Handheld& handheld) : handheld_(handheld) {}

RfcommLinks::~RfcommLinks() { powerOff(); }

void RfcommLinks::powerOn() {
    std::lock_guard lock(mutex_);
    running_ = true;
    watcher_ = std::jthread([this](std::stop_token stop) { watchLinks(stop); });
}

void RfcommLinks::powerOff() {
    std::vector<std::shared_ptr<RfcommConnection>> ending;
    {
        // The lock is released before the join below, because the watcher takes mutex_ itself and
        // would otherwise never finish. A connect() that starts after this point is refused.
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    for (auto& connection : standing()) connection->drop();
    std::lock_guard lock(mutex_);
    links_.clear();
}

std::vector<std::shared_ptr<RfcommConnection>> RfcommLinks::standing() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<RfcommConnection>> list;
    // Promotes the weak references that still have an owner. The strong copies let callers use the
    // connections without mutex_, and keep each one alive until the caller is done with it.
    for (const auto& weak : links_)
        if (auto connection = weak.lock()) list.push_back(std::move(connection));
    return list;
}

ConnectResult RfcommLinks::connect(BT_ADDR device, int channel) {
    auto& stack = handheld_.get<BluetoothStack>();
    // One copy of the world serves the whole attempt, so reachability, authentication and service
    // are judged on the same state.
    const World world = stack.world();
    {
        std::lock_guard lock(mutex_);
        if (!running_) return {nullptr, "the handheld is off"};
    }
    if (auto reason = unreachableReason(world, device)) return {nullptr, *reason};
    auto* radioTrace = trace::RadioTrace::current();
    if (auto reason = authenticationRefusal(stack, world, device)) {
        if (radioTrace) radioTrace->authenticated(device, trace::Authentication::refused);
        return {nullptr, *reason};
    }
    std::string reason;
    auto choice = findService(world, device, channel, reason);
    if (!choice) return {nullptr, reason};
    stack.keepLinkKeyOfPin(device);

    std::unique_ptr<ServiceBehaviour> behaviour;
    try {
        behaviour = makeBehaviour(choice->service, deviceSecond(stack), world.tracks);
    } catch (const BehaviourError& error) {
        return {nullptr, "the service on channel " + std::to_string(choice->channel) +
                             " cannot run: " + error.what()};
    }
    // Asked before the socket pair and the thread exist, so a refusal has no link to undo.
    if (auto refusal = behaviour->accept()) return {nullptr, *refusal};

    std::shared_ptr<LinkTap> tap;
    // The world was copied before keepLinkKeyOfPin ran, so the device is looked up among the keys
    // held when this attempt began.
    if (radioTrace)
        tap = radioTrace->rfcommOpened(device, choice->channel,
                                       world.radio.linkKeys.count(device) ? trace::Authentication::withLinkKey
                                                                          : trace::Authentication::withPin);
    std::shared_ptr<RfcommConnection> connection;
    try {
        connection = std::make_shared<RfcommConnection>(device, choice->channel, std::move(behaviour),
                                                        std::move(tap));
    } catch (const std::system_error& error) {
        return {nullptr, error.what()};
    }
    {
        std::lock_guard lock(mutex_);
        // Released links are cleared out here, which keeps the list from growing with every
        // connection ever made.
        std::erase_if(links_, [](const auto& weak) { return weak.expired(); });
        links_.push_back(connection);
    }
    // Wakes the watcher, which waits without a time limit while no link stands.
    changed_.notify_all();
    return {connection, {}};
}

std::vector<LinkInfo> RfcommLinks::links() const {
    std::vector<LinkInfo> list;
    for (const auto& connection : standing())
        list.push_back({connection->device(), connection->channel(), connection->behaviour().position()});
    return list;
}

void RfcommLinks::watchLinks(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            auto anyStanding = [&] {
                return std::any_of(links_.begin(), links_.end(),
                                   [](const auto& weak) { return !weak.expired(); });
            };
            // With no link standing, the thread sleeps until connect() or a stop request wakes it.
            // Otherwise the predicate stays false, so a notification does not cut the wait short
            // and the next check comes after 100 ms, or at once on a stop.
            if (!anyStanding()) changed_.wait(lock, stop, anyStanding);
            else changed_.wait_for(lock, stop, recheck, [] { return false; });
        }
        if (stop.stop_requested()) return;
        const World world = handheld_.get<BluetoothStack>().world();
        // A dropped link stays in the list while its holder keeps it, so it may be dropped again
        // on later rounds, with no further effect.
        for (auto& connection : standing())
            if (unreachableReason(world, connection->device())) connection->drop();
    }
}

}  // namespace pelmora::emu::bluetooth::link
