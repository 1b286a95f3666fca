/*
 * Turns the JSON description of a simulated Bluetooth neighbourhood, with its local radio, remote
 * devices and faults, into a World and back. Text passes a nesting check, then the parser, then
 * fromJson, which checks the fields and throws WorldError naming the place of the first bad one.
 * load then adds the GPX tracks that services name, which need the folder of the world file.
 * toJson produces the document again, and save puts it on disk together with the tracks. Device
 * order matters, since a device without its own answer delay gets one from its position.
 */
#include "world.h"
#include "world_faults.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "device_address.h"
#include "known_fields.h"
#include "text/input_file.h"
#include "text/shown_text.h"

namespace pelmora::emu::bluetooth {

namespace {

using nlohmann::json;

// Ties a JSON word to an enumerator's number. The numbers are cast straight to HardwareStatus or
// RadioMode, so they must stay equal to those enums; reading and writing share the same table.
struct Named {
    const char* text;
    int value;
};
constexpr Named hardwareStatusNames[] = {
    {"unknown", 0}, {"notPresent", 1}, {"initializing", 2},
    {"running", 3}, {"shutdown", 4},   {"error", 5},
};
constexpr Named radioModeNames[] = {{"off", 0}, {"connectable", 1}, {"discoverable", 2}};

// A value that is not text skips the search and gets the same error as an unknown word, which
// lists the table, as in: radio.mode must be one of off, connectable, discoverable.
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
    // A number outside the table is shown as the first entry: unknown for the hardware status, off
    // for the radio mode.
    return names[0].text;
}

// Takes a known field out of `object`; what remains is kept as unknown.
json takeField(json& object, const char* field) {
    auto found = object.find(field);
    // An absent field and an explicit null both come back as null, so callers that test is_null
    // keep the default in either case.
    if (found == object.end()) return json();
    json value = std::move(*found);
    object.erase(found);
    return value;
}

void takeFlag(json& object, const char* field, bool& flag, const std::string& where) {
    json value = takeField(object, field);
    if (value.is_null()) return;
    if (!value.is_boolean()) throw WorldError(where + "." + field + " must be true or false");
    flag = value.get<bool>();
}

BT_ADDR addressOf(const json& value, const std::string& where) {
    auto parsed = value.is_string() ? parseColonAddress(value.get<std::string>()) : std::nullopt;
    if (!parsed) throw WorldError(where + " must be colon text like 00:12:ab:34:cd:56");
    return *parsed;
}

LocalRadio radioFromJson(json object) {
    if (!object.is_object()) throw WorldError("radio must be an object");
    static constexpr std::string_view fields[] = {"hardwareStatus", "stackRunning", "mode",
                                                  "linkKeys"};
    refuseUnknownFields(object, fields, "radio");
    LocalRadio radio;
    if (json status = takeField(object, "hardwareStatus"); !status.is_null())
        radio.hardwareStatus =
            HardwareStatus(valueOf(hardwareStatusNames, status, "hardwareStatus"));
    takeFlag(object, "stackRunning", radio.stackRunning, "radio");
    if (json mode = takeField(object, "mode"); !mode.is_null())
        radio.mode = RadioMode(valueOf(radioModeNames, mode, "mode"));
    if (json keys = takeField(object, "linkKeys"); !keys.is_null()) {
        if (!keys.is_array()) throw WorldError("radio.linkKeys must be an array of addresses");
        for (std::size_t i = 0; i < keys.size(); ++i)
            radio.linkKeys.insert(addressOf(keys[i], "radio.linkKeys[" + std::to_string(i) + "]"));
    }
    return radio;
}

RemoteDevice deviceFromJson(json object, std::size_t index) {
    const std::string where = "devices[" + std::to_string(index) + "]";
    if (!object.is_object()) throw WorldError(where + " must be an object");
    static constexpr std::string_view fields[] = {"address",      "name",          "pin",
                                                  "inRange",      "discoverable",  "answerAfterMs",
                                                  "services",     "sdpResponse"};
    refuseUnknownFields(object, fields, where);
    RemoteDevice device;
    // Taken without the null test that the optional fields have: a missing address arrives in
    // addressOf as null, which is not text, so the device is refused.
    device.address = addressOf(takeField(object, "address"), where + ".address");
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
    takeFlag(object, "inRange", device.inRange, where);
    takeFlag(object, "discoverable", device.discoverable, where);
    if (json after = takeField(object, "answerAfterMs"); !after.is_null()) {
        // is_number_integer refuses 2.0 as well as text. A value above the signed range turns
        // negative in get<long long>, as 18446744073709551615 becomes -1, so the test for less
        // than 0 refuses it too, and the get<unsigned> below sees only values within the limit.
        if (!after.is_number_integer() || after.get<long long>() < 0 ||
            after.get<long long>() > World::longestAnswerMs)
            throw WorldError(where + ".answerAfterMs must be a whole number of milliseconds from 0 to " +
                             std::to_string(World::longestAnswerMs));
        device.answerAfterMs = after.get<unsigned>();
    }
    DeviceServices services = takeServices(object, where);
    device.services = std::move(services.services);
    device.sdpResponse = std::move(services.sdpResponse);
    return device;
}

// Line and column of a byte of the text, for messages that must not quote the text (it may
// hold a PIN).
std::string positionOf(std::string_view text, std::size_t byte) {
    // The parser may report the end of the text, so the offset is limited to the size. In the text
    // ab, newline, cd, offset 4 is the d: one newline comes before it, so the line is 2, and that
    // newline is at offset 2, so the column is 4 - 3 + 1 = 2.
    byte = std::min(byte, text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + byte, '\n');
    const auto lineStart = text.rfind('\n', byte == 0 ? 0 : byte - 1);
    const auto column = byte - (lineStart == std::string_view::npos || byte == 0 ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Refuses nesting deeper than the limit before the parser (and the recursive copies and
// destructors of the document) could exhaust the stack.
void checkDepth(std::string_view text) {
    // Counts brackets without parsing. Those inside strings do not count, and mismatched or
    // surplus closing ones pass, since this only bounds the depth and the parser that runs next
    // reports bad syntax.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote does not end the string and
            // the brackets after it are not miscounted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > World::maximumDepth)
                throw WorldError("nested deeper than " + std::to_string(World::maximumDepth) +
                                 " levels at " + positionOf(text, i));
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

std::string_view radioModeName(RadioMode mode) { return nameOf(radioModeNames, int(mode)); }

std::optional<RadioMode> radioModeNamed(std::string_view name) {
    for (const auto& named : radioModeNames)
        if (name == named.text) return RadioMode(named.value);
    return std::nullopt;
}

// Devices a user meets: a GPS receiver with one serial port, a barcode scanner with two, a phone
// whose serial port sits among dial-up and OBEX services, a headset without a serial port, and
// a serial adapter that answers by address only (in range, not discoverable).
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
        {"address": "00:0b:0d:4e:7f:10", "name": "Serial Adapter", "pin": "1111", "discoverable": false,
         "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "Serial Port",
                       "behaviour": "echo"}]}
      ]
    })";
    // Goes through the same field checks as a user's world. The text has no radio object, so the
    // radio keeps its default state.
    return fromJson(json::parse(text));
}

World World::fromJson(const json& document) {
    if (!document.is_object()) throw WorldError("the world must be a JSON object");
    static constexpr std::string_view fields[] = {"radio", "devices", "faults"};
    refuseUnknownFields(document, fields, "");
    // Works on a copy, because takeField removes what it reads and the caller's document must stay
    // whole.
    json rest = document;
    World world;
    if (json radio = takeField(rest, "radio"); !radio.is_null())
        world.radio = radioFromJson(std::move(radio));
    if (json devices = takeField(rest, "devices"); !devices.is_null()) {
        if (!devices.is_array()) throw WorldError("devices must be an array");
        std::unordered_set<BT_ADDR> seen;
        seen.reserve(devices.size());
        world.devices.reserve(devices.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            RemoteDevice device = deviceFromJson(std::move(devices[i]), i);
            // Compares parsed addresses, not their text. find returns the first match, so a second
            // device with the same address could never be reached by address.
            if (!seen.insert(device.address).second)
                throw WorldError("devices[" + std::to_string(i) + "].address: " +
                                 formatColonAddress(device.address) + " is there twice");
            world.devices.push_back(std::move(device));
        }
    }
    if (json faults = takeField(rest, "faults"); !faults.is_null()) world.faults = faultsFromJson(faults);
    return world;
}

namespace {

// Where the parser met a number it cannot hold (1e309): the parser names no place for it, so
// the text is read again following the fields. Only then: a parse that follows costs time that
// grows with the square of an array's objects.
std::string fieldOfNumberTooLarge(std::string_view text) {
    // One object or array still open: key is the last key read in an object, elements the number
    // of finished elements in an array, which is also the index of the one being read.
    struct Level {
        bool array;
        std::string key;
        std::size_t elements = 0;
    };
    std::vector<Level> levels;
    const json::parser_callback_t follow = [&levels](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: levels.push_back({false, {}}); break;
            case json::parse_event_t::array_start: levels.push_back({true, {}}); break;
            case json::parse_event_t::key: levels.back().key = parsed.get<std::string>(); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                // A closed container is itself an element when an array surrounds it, so the count
                // goes up on the parent, after the pop.
                levels.pop_back();
                if (!levels.empty() && levels.back().array) ++levels.back().elements;
                break;
            case json::parse_event_t::value:
                if (!levels.empty() && levels.back().array) ++levels.back().elements;
                break;
        }
        return true;
    };
    try {
        (void)json::parse(text, follow);
    } catch (const json::out_of_range&) {
        // The levels still open lead to the number, as the parser threw before any event for it.
        // With {"devices": [{"name": "A"}, {"answerAfterMs": 1e309}]} they hold the key devices,
        // one finished element and the key answerAfterMs, which gives devices[1].answerAfterMs. A
        // number outside any container gives an empty path, and fromText then says just "a
        // number".
        std::string path;
        for (const Level& level : levels)
            path += level.array ? "[" + std::to_string(level.elements) + "]"
                                : (path.empty() ? "" : ".") + excerpt(level.key);
        return path;
    }
    return {};
}

}  // namespace

World World::fromText(std::string_view text) {
    checkDepth(text);
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        // The parser counts bytes from 1 and uses 0 for no position, while positionOf wants an
        // offset from 0.
        throw WorldError("not valid JSON at " + positionOf(text, error.byte == 0 ? 0 : error.byte - 1));
    } catch (const json::out_of_range&) {
        const std::string where = fieldOfNumberTooLarge(text);
        throw WorldError((where.empty() ? std::string("a number") : where) +
                         " is a number too large to hold");
    }
    return fromJson(document);
}

// Track contents are not part of the document: the services only name them, and save writes their
// files.
json World::toJson() const {
    json document = json::object();
    json radioObject = json::object();
    radioObject["hardwareStatus"] = nameOf(hardwareStatusNames, int(radio.hardwareStatus));
    radioObject["stackRunning"] = radio.stackRunning;
    radioObject["mode"] = nameOf(radioModeNames, int(radio.mode));
    json keys = json::array();
    for (BT_ADDR key : radio.linkKeys) keys.push_back(formatColonAddress(key));
    radioObject["linkKeys"] = std::move(keys);
    document["radio"] = std::move(radioObject);
    json deviceList = json::array();
    for (const auto& device : devices) {
        json object = json::object();
        object["address"] = formatColonAddress(device.address);
        object["name"] = device.name;
        if (!device.pin.empty()) object["pin"] = device.pin;
        object["inRange"] = device.inRange;
        object["discoverable"] = device.discoverable;
        // Left out when unset, so that after a reload the delay still follows from the device's
        // position; writing the computed value would fix it for good.
        if (device.answerAfterMs) object["answerAfterMs"] = *device.answerAfterMs;
        putServices({device.services, device.sdpResponse}, object);
        deviceList.push_back(std::move(object));
    }
    document["devices"] = std::move(deviceList);
    if (!faults.empty()) document["faults"] = faultsToJson(faults);
    return document;
}

World World::load(const std::filesystem::path& file) {
    std::string text;
    try {
        text = readInputFile(file, largestFile, "a world file");
    } catch (const InputFileError& error) {
        throw WorldError(file.string() + ": " + error.what());
    }
    World world;
    try {
        world = fromText(text);
    } catch (const WorldError& error) {
        throw WorldError(file.string() + ": " + error.what());
    }
    // Stays outside the try, because readTracks already puts the file name in its messages and the
    // catch would add it a second time.
    world.readTracks(file);
    return world;
}

void World::readTracks(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    for (std::size_t d = 0; d < devices.size(); ++d)
        for (std::size_t s = 0; s < devices[d].services.size(); ++s) {
            const auto name = link::trackName(devices[d].services[s].behaviourFields);
            // Several services may name the same track; it is loaded once and they share the
            // entry.
            if (!name || tracks.contains(*name)) continue;
            try {
                tracks[*name] = std::make_shared<const link::GpsTrack>(link::loadGpx(folder, *name));
            } catch (const link::TrackError& error) {
                throw WorldError(file.string() + ": devices[" + std::to_string(d) + "].services[" +
                                 std::to_string(s) + "].track: " + error.what());
            }
        }
}

// Writes the tracks first and the world file last, so a new world file does not appear before the
// tracks it names. Each goes to a .new file beside its target and is then renamed over it, so a
// failed write leaves the old file in place. Tracks already replaced stay replaced when a later
// step fails.
void World::save(const std::filesystem::path& file) const {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    for (const auto& [name, track] : tracks) {
        const std::filesystem::path target = folder / name;
        const std::filesystem::path written = target.string() + ".new";
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << track->bytes;
        // Buffered bytes may reach the file only at the close, so the stream is tested after it
        // and not before.
        out.close();
        std::error_code error;
        if (out) std::filesystem::rename(written, target, error);
        if (!out || error) {
            std::filesystem::remove(written, error);
            throw WorldError(target.string() + ": cannot be written");
        }
    }
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << toJson().dump(2) << "\n";
        out.close();
        if (!out) throw WorldError(temporary.string() + ": cannot be written");
    }
    std::error_code error;
    // Reached only when the stream closed without error, so an incomplete .new file does not
    // replace a good world.
    std::filesystem::rename(temporary, file, error);
    if (error) throw WorldError(file.string() + ": cannot be replaced: " + error.message());
}

// Searches in order and returns a pointer into devices, or null when no device has the address.
// Adding or removing devices can leave the pointer dangling, so it must not be kept across such a
// change.
const RemoteDevice* World::find(BT_ADDR address) const {
    for (const auto& device : devices)
        if (device.address == address) return &device;
    return nullptr;
}

RemoteDevice* World::find(BT_ADDR address) {
    return const_cast<RemoteDevice*>(std::as_const(*this).find(address));
}

unsigned World::answerAfterMsAt(std::size_t index) const {
    // A delay set on the device wins, even 0, since the test is for presence and not for the
    // value.
    if (index < devices.size() && devices[index].answerAfterMs) return *devices[index].answerAfterMs;
    constexpr unsigned first = 300, step = 200, latest = 10000;
    // Devices answer 200 ms apart: index 0 gives 300, index 1 gives 500, index 48 gives 9900, and
    // from index 49, where the sum is 10100, the result stays at 10000. An index past the last
    // device follows the same rule.
    return unsigned(std::min<std::size_t>(first + step * index, latest));
}

}  // namespace pelmora::emu::bluetooth
