/*
 * Reads a device's services from its JSON object, checks them, and writes them back. takeServices
 * moves the fields it knows out of the device object, so what remains there is left for its
 * caller, and throws WorldError with the path of the field at fault. serviceFromJson does the same
 * for one service: once record, classes, channel and name are taken, the rest is the behaviour,
 * kept as JSON. putServices reverses this, using ClassId::text and hexText for the forms that
 * ClassId::parse and parseHex accept.
 */
#include "service_records.h"

#include <cctype>
#include <cstdio>
#include <iterator>

#include "known_fields.h"
#include "world.h"
#include "link/behaviour_catalogue.h"

namespace pelmora::emu::bluetooth {

namespace {

using nlohmann::json;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bounds come first, so callers may ask past the end: a lone last digit fails here and is never
// read as a pair.
bool allHex(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (hexDigit(text[i]) < 0) return false;
    return true;
}

// A missing field and one written as null both come back as null, so callers treat them alike.
json take(json& object, const char* field) {
    auto found = object.find(field);
    if (found == object.end()) return json();
    json value = std::move(*found);
    object.erase(found);
    return value;
}

std::vector<BYTE> hexField(const json& value, const std::string& where) {
    auto bytes = value.is_string() ? parseHex(value.get<std::string>()) : std::nullopt;
    if (!bytes) throw WorldError(where + " must be hex text, two digits a byte");
    return *bytes;
}

// A described service's fields: its record's, then those of its behaviour on the link.
const std::vector<std::string_view>& describedServiceFields() {
    // Built on the first call and shared by later ones, since the list does not change.
    static const std::vector<std::string_view> fields = [] {
        std::vector<std::string_view> names = {"classes", "rfcommChannel", "name"};
        names.insert(names.end(), std::begin(link::behaviourFields), std::end(link::behaviourFields));
        return names;
    }();
    return fields;
}

ServiceRecord serviceFromJson(json object, const std::string& where) {
    if (!object.is_object()) throw WorldError(where + " must be an object");
    if (object.contains("record")) {
        static constexpr std::string_view recordFields[] = {"record"};
        // Presence is what is tested, so even a null classes beside record is refused.
        if (object.contains("classes") || object.contains("rfcommChannel") || object.contains("name"))
            throw WorldError(where + ".record holds the whole record: classes, rfcommChannel and "
                                     "name go with it");
        refuseUnknownFields(object, recordFields, where);
    } else {
        refuseUnknownFields(object, describedServiceFields(), where);
        // A fix that is not an object is left for checkBehaviour below to deal with.
        if (auto fix = object.find("fix"); fix != object.end() && fix->is_object())
            refuseUnknownFields(*fix, link::fixFields, where + ".fix");
    }
    ServiceRecord service;
    // Taking these fields out is what leaves only behaviour fields in object for the end of the
    // function.
    json record = take(object, "record");
    json classes = take(object, "classes");
    json channel = take(object, "rfcommChannel");
    json name = take(object, "name");
    // The unknown-field check let nothing but record through, so no behaviour is lost by returning
    // here.
    if (!record.is_null()) {
        service.record = hexField(record, where + ".record");
        return service;
    }
    if (!classes.is_array() || classes.empty())
        throw WorldError(where + ".classes must be a list of at least one class id");
    for (std::size_t i = 0; i < classes.size(); ++i) {
        auto id = classes[i].is_string() ? ClassId::parse(classes[i].get<std::string>())
                                         : std::nullopt;
        if (!id)
            throw WorldError(where + ".classes[" + std::to_string(i) +
                             "] must be \"0x1101\", \"0x00001101\" or "
                             "\"00001101-0000-1000-8000-00805f9b34fb\"");
        service.classes.push_back(*id);
    }
    if (!channel.is_null()) {
        // The integer test comes first so that get is called on a whole number only; 0, 31 and 5.5
        // are all refused.
        if (!channel.is_number_integer() || channel.get<long long>() < 1 ||
            channel.get<long long>() > 30)
            throw WorldError(where + ".rfcommChannel must be a whole number from 1 to 30");
        service.rfcommChannel = channel.get<int>();
    }
    if (!name.is_null()) {
        if (!name.is_string()) throw WorldError(where + ".name must be text");
        service.name = name.get<std::string>();
    }
    try {
        link::checkBehaviour(object);
    } catch (const link::BehaviourError& error) {
        // Puts the service's path, such as devices[2].services[0], in front of the behaviour's own
        // message.
        throw WorldError(where + "." + error.what());
    }
    service.behaviourFields = std::move(object);
    return service;
}

}  // namespace

std::optional<ClassId> ClassId::parse(const std::string& text) {
    ClassId id;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The digit count decides the size, not the value: 0x1101 becomes 16-bit with bytes 11 01,
        // while 0x00001101 becomes 32-bit with 00 00 11 01. Up to four digits count as 16-bit, so
        // 0x1 is read as 0x0001.
        const std::size_t digits = text.size() - 2;
        if (digits > 8 || !allHex(text, 2, digits)) return std::nullopt;
        // There are 1 to 8 checked hex digits here, so stoul neither throws nor overflows.
        const unsigned long value = std::stoul(text.substr(2), nullptr, 16);
        if (digits <= 4) {
            id.size = Size::bits16;
            id.bytes[0] = BYTE(value >> 8);
            id.bytes[1] = BYTE(value);
        } else {
            id.size = Size::bits32;
            for (int i = 0; i < 4; ++i) id.bytes[i] = BYTE(value >> (24 - 8 * i));
        }
        return id;
    }
    // 8-4-4-4-12
    if (text.size() != 36) return std::nullopt;
    // Of the 36 characters 4 are dashes, which leaves 32 digits and exactly 16 bytes. Each group
    // has an even length, so a pair never straddles a dash.
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        if (!allHex(text, i, 2)) return std::nullopt;
        id.bytes[out++] = BYTE(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
        i += 2;
    }
    id.size = Size::bits128;
    return id;
}

std::string ClassId::text() const {
    // The longest form needs 36 characters and the closing zero.
    char out[40];
    const auto& b = bytes;
    switch (size) {
    case Size::bits16: std::snprintf(out, sizeof out, "0x%02x%02x", b[0], b[1]); break;
    case Size::bits32: std::snprintf(out, sizeof out, "0x%02x%02x%02x%02x", b[0], b[1], b[2], b[3]); break;
    case Size::bits128:
        std::snprintf(out, sizeof out,
                      "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                      b[13], b[14], b[15]);
        break;
    }
    return out;
}

std::string hexText(const std::vector<BYTE>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (BYTE b : bytes) {
        // High nibble first: 0xA5 becomes a5.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Spaces may stand between pairs but not inside one: "0a 1b" gives two bytes, "0 a" gives nothing.
// Empty text gives an empty vector, which is not a failure.
std::optional<std::vector<BYTE>> parseHex(const std::string& text) {
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (!allHex(text, i, 2)) return std::nullopt;
        bytes.push_back(BYTE(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
        i += 2;
    }
    return bytes;
}

DeviceServices takeServices(json& device, const std::string& where) {
    DeviceServices result;
    json services = take(device, "services");
    json response = take(device, "sdpResponse");
    if (!response.is_null()) {
        if (!services.is_null())
            throw WorldError(where + ".sdpResponse takes the place of services: give one of them");
        result.sdpResponse = hexField(response, where + ".sdpResponse");
        return result;
    }
    // No services field and an empty list both give an empty result.
    if (services.is_null()) return result;
    if (!services.is_array()) throw WorldError(where + ".services must be a list");
    for (std::size_t i = 0; i < services.size(); ++i)
        result.services.push_back(
            serviceFromJson(std::move(services[i]), where + ".services[" + std::to_string(i) + "]"));
    return result;
}

void putServices(const DeviceServices& services, json& device) {
    if (services.sdpResponse) {
        device["sdpResponse"] = hexText(*services.sdpResponse);
        return;
    }
    json list = json::array();
    for (const auto& service : services.services) {
        // Starts from the kept behaviour fields and adds the record's own, which were taken out of
        // them on reading.
        json object = service.behaviourFields;
        if (service.record) {
            object["record"] = hexText(*service.record);
        } else {
            json classes = json::array();
            for (const auto& id : service.classes) classes.push_back(id.text());
            object["classes"] = std::move(classes);
            if (service.rfcommChannel) object["rfcommChannel"] = *service.rfcommChannel;
            if (service.name) object["name"] = *service.name;
        }
        list.push_back(std::move(object));
    }
    // An empty list is still written, as [].
    device["services"] = std::move(list);
}

}  // namespace pelmora::emu::bluetooth
