// The simulated Bluetooth stack: the neighbourhood of world.json, the PINs handed to the stack,
// notifications into registered queues, and Winsock start-up. What it holds lasts one power
// cycle; the world lasts in the device root.
#pragma once

#include <mutex>
#include <string>

#include "core/handheld.h"
#include "kernel/process.h"
#include "notifications.h"
#include "pin_store.h"
#include "winsock_state.h"
#include "world.h"

namespace pelmora::emu::bluetooth {

class BluetoothStack : public Component {
public:
    explicit BluetoothStack(Handheld& handheld);

    // The stack of the open handheld; throws NoHandheldError.
    static BluetoothStack& current();

    void makeFactoryImage() override;
    void powerOn() override;
    void powerOff() override;

    World world() const;
    // Replaces the world and writes it to world.json. Throws WorldError.
    void setWorld(World world);
    // Why world.json could not be used at the last boot (the default world stood in); empty
    // when it was fine.
    std::string worldProblem() const;

    PinStore& pins() { return pins_; }
    Notifications& notifications() { return notifications_; }
    // Winsock start-up counts are each process's own.
    static WinsockState& winsock(kernel::Process& process) { return process.state<WinsockState>(); }

    // The stack reports event `eventId` for the device: every queue registered for the event's
    // class receives it. Returns how many queues did.
    unsigned injectEvent(DWORD eventId, BT_ADDR address);

private:
    Handheld& handheld_;
    mutable std::mutex mutex_;
    World world_;
    std::string worldProblem_;
    PinStore pins_;
    Notifications notifications_;
};

}  // namespace pelmora::emu::bluetooth
