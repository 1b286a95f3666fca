#include "world.h"

#include <fstream>
#include <system_error>

#include "device_address.h"

namespace pelmora::emu::bluetooth {

namespace {

using nlohmann::json;

struct Named {
    const char* text;
    int value;
};
constexpr Named hardwareStatusNames[] = {
    {"unknown", 0}, {"notPresent", 1}, {"initializing", 2},
    {"running", 3}, {"shutdown", 4},   {"error", 5},
};
constexpr Named radioModeNames[] = {{"off", 0}, {"connectable", 1}, {"discoverable", 2}};

template <std::size_t N>
int valueOf(const Named (&names)[N], const json& text, const char* field) {
    if (text.is_string())
        for (const auto& named : names)
            if (text.get<std::string>() == named.text) return named.value;
    std::string known;
    for (const auto& named : names) known += std::string(known.empty() ? "" : ", ") + named.text;
    throw WorldError(std::string("radio.") + field + " must be one of " + known);
}

template <std::size_t N>
const char* nameOf(const Named (&names)[N], int value) {
    for (const auto& named : names)
        if (named.value == value) return named.text;
    return names[0].text;
}

// Takes the known fields out of `object`; what remains is kept as unknown.
json takeField(json& object, const char* field) {
    auto found = object.find(field);
    if (found == object.end()) return json();
    json value = std::move(*found);
    object.erase(found);
    return value;
}

LocalRadio radioFromJson(json object) {
    if (!object.is_object()) throw WorldError("radio must be an object");
    LocalRadio radio;
    if (json status = takeField(object, "hardwareStatus"); !status.is_null())
        radio.hardwareStatus =
            HardwareStatus(valueOf(hardwareStatusNames, status, "hardwareStatus"));
    if (json running = takeField(object, "stackRunning"); !running.is_null()) {
        if (!running.is_boolean()) throw WorldError("radio.stackRunning must be true or false");
        radio.stackRunning = running.get<bool>();
    }
    if (json mode = takeField(object, "mode"); !mode.is_null())
        radio.mode = RadioMode(valueOf(radioModeNames, mode, "mode"));
    radio.unknownFields = std::move(object);
    return radio;
}

RemoteDevice deviceFromJson(json object, std::size_t index) {
    const std::string where = "devices[" + std::to_string(index) + "]";
    if (!object.is_object()) throw WorldError(where + " must be an object");
    RemoteDevice device;
    json address = takeField(object, "address");
    auto parsed = address.is_string() ? parseColonAddress(address.get<std::string>())
                                      : std::nullopt;
    if (!parsed) throw WorldError(where + ".address must be colon text like 00:12:ab:34:cd:56");
    device.address = *parsed;
    if (json name = takeField(object, "name"); !name.is_null()) {
        if (!name.is_string()) throw WorldError(where + ".name must be text");
        device.name = name.get<std::string>();
    }
    if (json pin = takeField(object, "pin"); !pin.is_null()) {
        // The message never shows the PIN itself.
        if (!pin.is_string() || pin.get<std::string>().size() > 16)
            throw WorldError(where + ".pin must be text of at most 16 characters");
        device.pin = pin.get<std::string>();
    }
    DeviceServices services = takeServices(object, where);
    device.services = std::move(services.services);
    device.sdpResponse = std::move(services.sdpResponse);
    device.unknownFields = std::move(object);
    return device;
}

}  // namespace

// Devices a user meets: a GPS receiver with one serial port, a barcode scanner with two, a phone
// whose serial port sits among dial-up and OBEX services, a headset without a serial port, and
// a serial adapter that answers by address only.
World World::defaultWorld() {
    static const char* const text = R"({
      "devices": [
        {"address": "00:12:ab:34:cd:56", "name": "GPS Receiver", "pin": "0000",
         "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "NMEA Output",
                       "behaviour": "nmea"}]},
        {"address": "00:80:98:25:a1:b2", "name": "Barcode Scanner", "pin": "1234",
         "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "Port A", "behaviour": "lines",
                       "lines": ["4006381333931", "9780201379624", "5901234123457"]},
                      {"classes": ["0x1101"], "rfcommChannel": 3, "name": "Port B", "behaviour": "lines",
                       "answers": {"VERSION?": "Barcode Scanner 2.1", "BEEP OFF": "OK"}}]},
        {"address": "00:1a:7d:da:71:13", "name": "Phone", "pin": "5678",
         "services": [{"classes": ["0x1103", "0x1201"], "rfcommChannel": 1, "name": "Dial-up Networking"},
                      {"classes": ["0x1101"], "rfcommChannel": 2, "name": "Serial Port"},
                      {"classes": ["0x1105"], "rfcommChannel": 9, "name": "OBEX Object Push"},
                      {"classes": ["0x1106"], "rfcommChannel": 10, "name": "OBEX File Transfer"}]},
        {"address": "00:1e:3c:9a:0d:21", "name": "Headset", "pin": "0000",
         "services": [{"classes": ["0x1108", "0x1203"], "rfcommChannel": 2, "name": "Headset"},
                      {"classes": ["0x111e", "0x1203"], "rfcommChannel": 3, "name": "Hands-Free"}]},
        {"address": "00:0b:0d:4e:7f:10", "name": "Serial Adapter", "pin": "1111",
         "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "Serial Port",
                       "behaviour": "echo"}]}
      ]
    })";
    return fromJson(json::parse(text));
}

World World::fromJson(const json& document) {
    if (!document.is_object()) throw WorldError("the world must be a JSON object");
    json rest = document;
    World world;
    if (json radio = takeField(rest, "radio"); !radio.is_null())
        world.radio = radioFromJson(std::move(radio));
    if (json devices = takeField(rest, "devices"); !devices.is_null()) {
        if (!devices.is_array()) throw WorldError("devices must be an array");
        for (std::size_t i = 0; i < devices.size(); ++i) {
            RemoteDevice device = deviceFromJson(std::move(devices[i]), i);
            if (world.find(device.address))
                throw WorldError("devices[" + std::to_string(i) + "]: the address " +
                                 formatColonAddress(device.address) + " is there twice");
            world.devices.push_back(std::move(device));
        }
    }
    world.unknownFields = std::move(rest);
    return world;
}

json World::toJson() const {
    json document = unknownFields;
    json radioObject = radio.unknownFields;
    radioObject["hardwareStatus"] = nameOf(hardwareStatusNames, int(radio.hardwareStatus));
    radioObject["stackRunning"] = radio.stackRunning;
    radioObject["mode"] = nameOf(radioModeNames, int(radio.mode));
    document["radio"] = std::move(radioObject);
    json deviceList = json::array();
    for (const auto& device : devices) {
        json object = device.unknownFields;
        object["address"] = formatColonAddress(device.address);
        object["name"] = device.name;
        object["pin"] = device.pin;
        putServices({device.services, device.sdpResponse}, object);
        deviceList.push_back(std::move(object));
    }
    document["devices"] = std::move(deviceList);
    return document;
}

World World::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw WorldError(file.string() + ": cannot be read");
    json document = json::parse(in, nullptr, false);
    if (document.is_discarded()) throw WorldError(file.string() + ": not valid JSON");
    try {
        return fromJson(document);
    } catch (const WorldError& error) {
        throw WorldError(file.string() + ": " + error.what());
    }
}

void World::save(const std::filesystem::path& file) const {
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << toJson().dump(2) << "\n";
        out.close();
        if (!out) throw WorldError(temporary.string() + ": cannot be written");
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) throw WorldError(file.string() + ": cannot be replaced: " + error.message());
}

const RemoteDevice* World::find(BT_ADDR address) const {
    for (const auto& device : devices)
        if (device.address == address) return &device;
    return nullptr;
}

}  // namespace pelmora::emu::bluetooth
