// The simulated Bluetooth stack: the neighbourhood of world.json, the PINs handed to the stack,
// the links it holds open, notifications into registered queues, and the inquiries under way.
// What it holds lasts one power cycle; the world (with the radio mode and the link keys) lasts
// in the device root.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "handheld/handheld.h"
#include "kernel/process.h"
#include "links.h"
#include "notifications.h"
#include "pin_store.h"
#include "reach_watchers.h"
#include "winsock_state.h"
#include "world.h"

namespace pelmora::emu::bluetooth {

class Lookup;

class BluetoothStack : public Component {
public:
    explicit BluetoothStack(Handheld& handheld);

    // The stack of the open handheld; throws NoHandheldError.
    static BluetoothStack& current();

    void makeFactoryImage() override;
    // Throws WorldError, naming world.json and the field, when the world does not load, and
    // std::runtime_error when $PELMORA_BT_TIME_SCALE is not a scale.
    void powerOn() override;
    void powerOff() override;

    World world() const;
    // Replaces the world and writes it to world.json; the links to devices it no longer lets
    // the handheld reach end. Throws WorldError when it cannot be written.
    void setWorld(World world);

    // What the stack holds, for tests, scripts and the serial port bridges.
    LocalRadio radio() const;
    std::optional<RemoteDevice> device(BT_ADDR address) const;
    bool stackRunning() const;
    RadioMode radioMode() const;
    // The stack runs, the radio is on, and the device is known and in range.
    bool reachable(BT_ADDR address) const;
    bool hasLinkKey(BT_ADDR address) const;
    bool holdsPin(BT_ADDR address) const { return pins_.holdsAny(address); }
    // The open link to the device, if any.
    std::optional<WORD> linkTo(BT_ADDR address) const;
    std::size_t linkCount() const;
    // Told whenever a device can no longer be reached.
    [[nodiscard]] ReachWatchers::Watch watchReach(ReachWatchers::Callback callback) {
        return watchers_.watch(std::move(callback));
    }

    // Changes of the neighbourhood, kept in world.json. Switching the radio off ends every
    // link; a device that leaves range loses its link. False for an address nobody has.
    void setRadioMode(RadioMode mode);
    bool setInRange(BT_ADDR address, bool inRange);
    // Whether an inquiry finds the device; its links stay as they are.
    bool setDiscoverable(BT_ADDR address, bool discoverable);

    // The pairing operations of btdrt.dll, each giving the platform's result code.
    int createConnection(BT_ADDR address, WORD& handle);
    int closeConnection(WORD handle);
    int authenticate(BT_ADDR address);
    int revokeLinkKey(BT_ADDR address);
    // A port that connects authenticates as BthAuthenticate does: a PIN held that the device
    // takes makes a link key (BTE_KEY_NOTIFY), when the device has none yet.
    void keepLinkKeyOfPin(BT_ADDR address);
    // 0 while the stack runs, else ERROR_SERVICE_NOT_ACTIVE.
    int runningResult() const;
    // How often the stack has gone down since the handheld was opened: the run of the stack
    // a socket was made in.
    unsigned stackRun() const;
    // The time a page waits for an answer before it gives up (simulated milliseconds).
    static constexpr unsigned pageTimeoutMs = 5120;
    // Blocks the calling thread for simulated time at the stack's scale (pending activity, and
    // a termination point).
    void waitSimulated(unsigned milliseconds) const;

    // Simulated time: real milliseconds per simulated one. $PELMORA_BT_TIME_SCALE (default 1,
    // from 0 to 1000, checked at boot); 0 answers at once in the same order. A test may set it for the open handheld;
    // the lookups under way follow the change (Lookup::rescale).
    double timeScale() const;
    void setTimeScale(std::optional<double> scale);
    // A lookup just begun, to follow changes of the time scale while it lasts.
    void addLookup(const std::shared_ptr<Lookup>& lookup);

    PinStore& pins() { return pins_; }
    Notifications& notifications() { return notifications_; }
    // Winsock start-up counts are each process's own.
    static WinsockState& winsock(kernel::Process& process) { return process.state<WinsockState>(); }

    // The stack reports event `eventId` for the device: every queue registered for the event's
    // class receives it. Returns how many queues did.
    unsigned injectEvent(DWORD eventId, BT_ADDR address);

private:
    // Writes `changed` to world.json and makes it the world; the caller holds mutex_.
    void commit(World changed);
    void announce(const std::vector<ReachChange>& changes);
    bool reachableLocked(BT_ADDR address) const;

    Handheld& handheld_;
    mutable std::mutex mutex_;
    World world_;
    Links links_;
    std::optional<double> timeScale_;
    unsigned stackDowns_ = 0;
    std::vector<std::weak_ptr<Lookup>> lookups_;
    PinStore pins_;
    Notifications notifications_;
    ReachWatchers watchers_;
};

}  // namespace pelmora::emu::bluetooth
