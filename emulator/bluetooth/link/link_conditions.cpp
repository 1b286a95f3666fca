/*
 * Answers questions about a link from the World as it stands at the call, and keeps no state of
 * its own. The first two functions return a reason when something is in the way and nullopt when
 * nothing is. findService works the other way round: it returns the choice, and fills `reason`
 * only when it has none.
 */
#include "link_conditions.h"

#include <algorithm>

#include "bluetooth/device_address.h"

namespace pelmora::emu::bluetooth::link {

namespace {

using nlohmann::json;

// The Serial Port class 0x1101 in any of the three sizes a class id is written in.
bool isSerialPortClass(const ClassId& id) {
    static constexpr BYTE base[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
    // The short form keeps its two bytes at the front of the array, while in the base they are
    // bytes 2 and 3, so it is compared by itself. The 32-bit form equals the first four bytes of
    // the base.
    switch (id.size) {
        case ClassId::Size::bits16: return id.bytes[0] == 0x11 && id.bytes[1] == 0x01;
        case ClassId::Size::bits32: return std::equal(base, base + 4, id.bytes.begin());
        case ClassId::Size::bits128: return std::equal(base, base + 16, id.bytes.begin());
    }
    return false;
}

bool isSerialPortService(const ServiceRecord& service) {
    return std::any_of(service.classes.begin(), service.classes.end(), isSerialPortClass);
}

}  // namespace

std::optional<std::string> unreachableReason(const World& world, BT_ADDR address) {
    // The checks go from the handheld's own state to the device, and the first that fails gives
    // the reason.
    if (!world.radio.stackRunning || world.radio.hardwareStatus != HardwareStatus::running)
        return std::string("the Bluetooth stack is not running");
    if (world.radio.mode == RadioMode::off) return std::string("the radio is off");
    const RemoteDevice* device = world.find(address);
    if (!device) return "no device has the address " + formatColonAddress(address);
    if (!device->inRange) return "the device " + formatColonAddress(address) + " is out of range";
    return std::nullopt;
}

std::optional<std::string> authenticationRefusal(BluetoothStack& stack, const World& world,
                                                 BT_ADDR address) {
    const RemoteDevice* device = world.find(address);
    // An unknown device is no refusal here; unreachableReason is what reports it. An empty PIN
    // means that the device asks for none.
    if (!device || device->pin.empty()) return std::nullopt;
    // A device paired before authenticates with its link key, in any later power cycle.
    if (world.radio.linkKeys.count(address)) return std::nullopt;
    if (stack.pins().holds(address, device->pin)) return std::nullopt;
    return "the device " + formatColonAddress(address) +
           " needs a PIN: it is not paired and the stack holds no PIN that it takes";
}

std::optional<ServiceChoice> findService(const World& world, BT_ADDR address, int channel,
                                         std::string& reason) {
    // Services given only as raw SDP bytes have no behaviour to run.
    if (const RemoteDevice* device = world.find(address))
        for (const auto& service : device->services) {
            if (!service.rfcommChannel) continue;
            // A given channel must match whatever the service's class; channel 0 takes the first
            // serial port service in the device's list. An unknown device ends in the same reasons
            // below.
            if (channel != 0 ? *service.rfcommChannel == channel : isSerialPortService(service))
                return ServiceChoice{*service.rfcommChannel, service.behaviourFields};
        }
    reason = channel != 0 ? "the device " + formatColonAddress(address) +
                                " has no service on RFCOMM channel " + std::to_string(channel)
                          : "SDP finds no serial port service on the device " +
                                formatColonAddress(address);
    return std::nullopt;
}

}  // namespace pelmora::emu::bluetooth::link
