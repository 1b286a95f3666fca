// What the neighbourhood says about a link to one remote service: whether it can be made, and
// whether one that stands may go on. Reasons are whole phrases for a debug line.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bluetooth/bluetooth_stack.h"

namespace pelmora::emu::bluetooth::link {

struct ServiceChoice {
    int channel = 0;
    nlohmann::json service;  // the service's fields in world.json
};

// Why no link to the device can stand now (stack down, radio off, device unknown or out of
// range); nullopt when it can.
std::optional<std::string> unreachableReason(const World& world, BT_ADDR device);

// Why the device does not let the handheld connect: it needs a PIN, the handheld holds no link
// key for it, and the stack holds no PIN that matches it.
std::optional<std::string> authenticationRefusal(BluetoothStack& stack, const World& world,
                                                 BT_ADDR device);

// The service on `channel`, or with channel 0 the device's serial port service as SDP gives
// it; the reason when there is none.
std::optional<ServiceChoice> findService(const World& world, BT_ADDR device, int channel,
                                         std::string& reason);

}  // namespace pelmora::emu::bluetooth::link
