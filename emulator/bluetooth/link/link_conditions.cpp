#include "link_conditions.h"

#include <algorithm>
#include <cctype>

#include "bluetooth/device_address.h"

namespace pelmora::emu::bluetooth::link {

namespace {

using nlohmann::json;

const json* servicesOf(const RemoteDevice& device) {
    auto found = device.unknownFields.find("services");
    return found != device.unknownFields.end() && found->is_array() ? &*found : nullptr;
}

bool inRange(const RemoteDevice& device) {
    auto found = device.unknownFields.find("inRange");
    return found == device.unknownFields.end() || !found->is_boolean() || found->get<bool>();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isSerialPortClass(const json& id) {
    if (!id.is_string()) return false;
    const std::string text = lower(id.get<std::string>());
    return text == "0x1101" || text == "1101" || text == "0x00001101" ||
           text == "00001101-0000-1000-8000-00805f9b34fb";
}

bool isSerialPortService(const json& service) {
    auto classes = service.find("classes");
    return classes != service.end() && classes->is_array() &&
           std::any_of(classes->begin(), classes->end(), isSerialPortClass);
}

int channelOf(const json& service) {
    auto found = service.find("rfcommChannel");
    return found != service.end() && found->is_number_integer() ? found->get<int>() : 0;
}

}  // namespace

std::optional<std::string> unreachableReason(const World& world, BT_ADDR address) {
    if (!world.radio.stackRunning || world.radio.hardwareStatus != HardwareStatus::running)
        return std::string("the Bluetooth stack is not running");
    if (world.radio.mode == RadioMode::off) return std::string("the radio is off");
    const RemoteDevice* device = world.find(address);
    if (!device) return "no device has the address " + formatColonAddress(address);
    if (!inRange(*device)) return "the device " + formatColonAddress(address) + " is out of range";
    return std::nullopt;
}

std::optional<std::string> authenticationRefusal(BluetoothStack& stack, const World& world,
                                                 BT_ADDR address) {
    const RemoteDevice* device = world.find(address);
    if (!device || device->pin.empty()) return std::nullopt;
    if (stack.pins().holds(address, device->pin)) return std::nullopt;
    return "the device " + formatColonAddress(address) +
           " needs a PIN: it is not paired and the stack holds no PIN that it takes";
}

std::optional<ServiceChoice> findService(const World& world, BT_ADDR address, int channel,
                                         std::string& reason) {
    const RemoteDevice* device = world.find(address);
    const json* services = device ? servicesOf(*device) : nullptr;
    if (services)
        for (const auto& service : *services) {
            if (!service.is_object()) continue;
            const int serviceChannel = channelOf(service);
            if (serviceChannel == 0) continue;
            if (channel != 0 ? serviceChannel == channel : isSerialPortService(service))
                return ServiceChoice{serviceChannel, service};
        }
    reason = channel != 0 ? "the device " + formatColonAddress(address) +
                                " has no service on RFCOMM channel " + std::to_string(channel)
                          : "SDP finds no serial port service on the device " +
                                formatColonAddress(address);
    return std::nullopt;
}

}  // namespace pelmora::emu::bluetooth::link
