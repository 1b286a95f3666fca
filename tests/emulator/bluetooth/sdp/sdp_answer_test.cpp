// The services of world.json and the SDP answer the stack makes of them: fields checked whole,
// behaviour fields kept, records encoded as real data elements and readable by the parser objects.
#include <gtest/gtest.h>

#include "emulator/bluetooth/sdp/sdp_encoder.h"
#include "emulator/bluetooth/world.h"
#include "emulator/com/com_accounting.h"
#include "emulator/bluetooth/sdp/sdp_answer_walk.h"

namespace {

using namespace pelmora::emu::bluetooth;
using nlohmann::json;
using Bytes = std::vector<BYTE>;

// The device becomes the single entry of the list, which is why the expected errors below start
// with devices[0]. A WorldError from the loading passes through to the caller.
World worldWithDevice(const json& device) {
    // A braced list of pairs that start with a string becomes a JSON object; json::array says
    // outright that the inner braces are a list.
    json document = {{"devices", json::array({device})}};
    return World::fromJson(document);
}

// Address and name are valid, so an error can only come from the field under test. A field that is
// already there is replaced, as when a test passes "name".
json deviceWith(const char* field, json value) {
    json device = {{"address", "00:12:ab:34:cd:56"}, {"name", "Scanner"}};
    device[field] = std::move(value);
    return device;
}

TEST(ServiceRecordsTest, BadServicesNameTheirField) {
    struct Case {
        const char* field;
        json value;
        const char* error;
    };
    // Most cases break one rule, and the index in the message points at the culprit: "SPP" is the
    // second class, so classes[1]. Channels 0 and 31 lie just outside the range from 1 to 30, and
    // "35 0" ends in half a byte.
    const Case cases[] = {
        {"services", json::object(), "devices[0].services must be a list"},
        {"services", json::array({1}), "devices[0].services[0] must be an object"},
        {"services", json::parse(R"([{"rfcommChannel": 1}])"),
         "devices[0].services[0].classes must be a list of at least one class id"},
        {"services", json::parse(R"([{"classes": []}])"),
         "devices[0].services[0].classes must be a list of at least one class id"},
        {"services", json::parse(R"([{"classes": ["0x1101", "SPP"]}])"),
         "devices[0].services[0].classes[1] must be \"0x1101\", \"0x00001101\" or "
         "\"00001101-0000-1000-8000-00805f9b34fb\""},
        {"services", json::parse(R"([{"classes": ["0x123456789"]}])"),
         "devices[0].services[0].classes[0] must be \"0x1101\", \"0x00001101\" or "
         "\"00001101-0000-1000-8000-00805f9b34fb\""},
        {"services", json::parse(R"([{"classes": ["00001101-0000-1000-8000_00805f9b34fb"]}])"),
         "devices[0].services[0].classes[0] must be \"0x1101\", \"0x00001101\" or "
         "\"00001101-0000-1000-8000-00805f9b34fb\""},
        {"services", json::parse(R"([{"classes": ["0x1101"], "rfcommChannel": 0}])"),
         "devices[0].services[0].rfcommChannel must be a whole number from 1 to 30"},
        {"services", json::parse(R"([{"classes": ["0x1101"], "rfcommChannel": 31}])"),
         "devices[0].services[0].rfcommChannel must be a whole number from 1 to 30"},
        {"services", json::parse(R"([{"classes": ["0x1101"], "rfcommChannel": "1"}])"),
         "devices[0].services[0].rfcommChannel must be a whole number from 1 to 30"},
        {"services", json::parse(R"([{"classes": ["0x1101"], "name": 5}])"),
         "devices[0].services[0].name must be text"},
        {"services", json::parse(R"([{"record": "3500", "name": "x"}])"),
         "devices[0].services[0].record holds the whole record: classes, rfcommChannel and name "
         "go with it"},
        {"services", json::parse(R"([{"record": "35 0"}])"),
         "devices[0].services[0].record must be hex text, two digits a byte"},
        {"sdpResponse", "3g00", "devices[0].sdpResponse must be hex text, two digits a byte"},
        {"sdpResponse", 53, "devices[0].sdpResponse must be hex text, two digits a byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        try {
            worldWithDevice(deviceWith(c.field, c.value));
            // Reached only if the loading did not throw. An exception of another type is not
            // caught here and so does not pass for the expected one.
            ADD_FAILURE() << "accepted";
        } catch (const WorldError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // The list of services is empty, yet the pair is refused: what counts is that both fields are
    // present, not what they hold.
    json both = deviceWith("sdpResponse", "3500");
    both["services"] = json::array();
    try {
        worldWithDevice(both);
        ADD_FAILURE() << "accepted";
    } catch (const WorldError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "devices[0].sdpResponse takes the place of services: give one of them");
    }
}

TEST(ServiceRecordsTest, ServicesSurviveARewriteWithTheirBehaviourFields) {
    // Upper-case digits and spaces are put in on purpose. They come back in lower case and without
    // spaces, while "behaviour" and "lines" have to return unchanged.
    const json device = deviceWith("services", json::parse(R"([
        {"classes": ["0x1101", "0x0000110A", "00001101-0000-1000-8000-00805F9B34FB"],
         "rfcommChannel": 3, "name": "Port B", "behaviour": "echo", "lines": ["a", "b"]},
        {"classes": ["0x1103"]},
        {"record": "35 03 09 00 00"}
    ])"));
    const World world = worldWithDevice(device);
    const auto& services = world.devices[0].services;
    ASSERT_EQ(services.size(), 3u);
    // The width follows the spelling and not the value: 0x0000110A would fit 16 bits, but its
    // eight digits make it a 32-bit id.
    EXPECT_EQ(services[0].classes[1].size, ClassId::Size::bits32);
    EXPECT_EQ(services[0].classes[2].size, ClassId::Size::bits128);
    // Fields left out stay unset instead of taking a default, so the rewrite below does not add
    // them.
    EXPECT_EQ(services[1].rfcommChannel, std::nullopt);
    EXPECT_EQ(services[1].name, std::nullopt);
    EXPECT_EQ(services[2].record, (Bytes{0x35, 0x03, 0x09, 0x00, 0x00}));

    const json written = world.toJson()["devices"][0]["services"];
    EXPECT_EQ(written, json::parse(R"([
        {"classes": ["0x1101", "0x0000110a", "00001101-0000-1000-8000-00805f9b34fb"],
         "rfcommChannel": 3, "name": "Port B", "behaviour": "echo", "lines": ["a", "b"]},
        {"classes": ["0x1103"]},
        {"record": "3503090000"}
    ])"));
    // Loading the written form and writing it again changes nothing, so repeated rewrites do not
    // drift.
    EXPECT_EQ(World::fromJson(world.toJson()).toJson(), world.toJson());

    const World raw = worldWithDevice(deviceWith("sdpResponse", "35 02 35 00"));
    EXPECT_EQ(raw.toJson()["devices"][0]["sdpResponse"], "35023500");
    // An added services list would make the written world unreadable, as sdpResponse and services
    // are refused together.
    EXPECT_FALSE(raw.toJson()["devices"][0].contains("services"));
}

// 0x1101 on channel 1 named "GPS", every attribute pinned byte for byte.
TEST(SdpEncoderTest, OneSerialPortRecordByteForByte) {
    const World world = worldWithDevice(deviceWith("services", json::parse(
        R"([{"classes": ["0x1101"], "rfcommChannel": 1, "name": "GPS"}])")));
    // The lengths must follow any change of the attributes. The record's add up to 8 + 8 + 17 + 8
    // + 14 + 13 + 8 = 76 bytes, 0x4C, and its two-byte header makes the answer's length 78, 0x4E.
    const Bytes expected = {
        0x35, 0x4E,                                      // the answer: one record
        0x35, 0x4C,                                      // the record
        0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00,  // handle 0x00010000
        0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01,  // classes: serial port
        0x09, 0x00, 0x04, 0x35, 0x0C,                    // protocols:
        0x35, 0x03, 0x19, 0x01, 0x00,                    //   L2CAP
        0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x01,        //   RFCOMM channel 1
        0x09, 0x00, 0x05, 0x35, 0x03, 0x19, 0x10, 0x02,  // public browse group
        0x09, 0x00, 0x06, 0x35, 0x09,                    // language base: "en", UTF-8, 0x0100
        0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00,
        0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06,        // profile: serial port 1.0
        0x19, 0x11, 0x01, 0x09, 0x01, 0x00,
        0x09, 0x01, 0x00, 0x25, 0x03, 'G', 'P', 'S',     // name
    };
    EXPECT_EQ(sdpResponseFor(world.devices[0]), expected);
}

TEST(SdpEncoderTest, EveryKindOfServiceReadsBackThroughTheParser) {
    // The first four services are encoded from their fields; the last is a finished record, which
    // is put in as given and keeps its own handle 0x00010099.
    const World world = worldWithDevice(deviceWith("services", json::parse(R"([
        {"classes": ["00001101-0000-1000-8000-00805f9b34fb"], "rfcommChannel": 30, "name": "Gerät"},
        {"classes": ["0x00001105"], "rfcommChannel": 9},
        {"classes": ["0x1105"], "rfcommChannel": 10},
        {"classes": ["0x1200"]},
        {"record": "3508 0900 000a 0001 0099"}
    ])")));
    const Bytes answer = sdpResponseFor(world.devices[0]);
    const auto walk = pelmora::emu::sdp::walkSearchAnswer(answer);
    ASSERT_EQ(walk.result, S_OK);
    EXPECT_EQ(walk.records, 5u);
    const std::string lang = "0x0006: seq(u16 0x656e, u16 0x006a, u16 0x0100)";
    const std::string browse = "0x0005: seq(uuid16 0x1002)";
    // Handles count up from 0x00010000 by position. The profile repeats the first class in its own
    // width, a service without a channel lists L2CAP alone, and one without a name has no
    // attribute 0x0100. Channel 30 shows as 0x1e, and the two UTF-8 bytes of the "ä" as escapes.
    EXPECT_EQ(walk.tree,
              "{0x0000: u32 0x00010000, 0x0001: seq(uuid128 00001101-0000-1000-8000-00805f9b34fb), "
              "0x0004: seq(seq(uuid16 0x0100), seq(uuid16 0x0003, u8 0x1e)), " + browse + ", " + lang +
              ", 0x0009: seq(seq(uuid128 00001101-0000-1000-8000-00805f9b34fb, u16 0x0100)), "
              "0x0100: text 'Ger\\xc3\\xa4t'}\n"
              // A 32-bit OBEX class is not taken for the 16-bit one: no OBEX protocol.
              "{0x0000: u32 0x00010001, 0x0001: seq(uuid32 0x00001105), "
              "0x0004: seq(seq(uuid16 0x0100), seq(uuid16 0x0003, u8 0x09)), " + browse + ", " + lang +
              ", 0x0009: seq(seq(uuid32 0x00001105, u16 0x0100))}\n"
              "{0x0000: u32 0x00010002, 0x0001: seq(uuid16 0x1105), "
              "0x0004: seq(seq(uuid16 0x0100), seq(uuid16 0x0003, u8 0x0a), seq(uuid16 0x0008)), " +
              browse + ", " + lang + ", 0x0009: seq(seq(uuid16 0x1105, u16 0x0100))}\n"
              "{0x0000: u32 0x00010003, 0x0001: seq(uuid16 0x1200), 0x0004: seq(seq(uuid16 0x0100)), " +
              browse + ", " + lang + ", 0x0009: seq(seq(uuid16 0x1200, u16 0x0100))}\n"
              "{0x0000: u32 0x00010099}\n");
    EXPECT_TRUE(pelmora::emu::com::ComAccounting::instance().usage().clean());
}

TEST(SdpEncoderTest, RawAnswersAndEmptyDevices) {
    // The outer length says 5 but only four bytes follow: a raw answer is passed on as it stands,
    // even when it is malformed.
    const World raw = worldWithDevice(deviceWith("sdpResponse", "35 05 35 03 09 00"));
    EXPECT_EQ(sdpResponseFor(raw.devices[0]), (Bytes{0x35, 0x05, 0x35, 0x03, 0x09, 0x00}));
    const World none = worldWithDevice(deviceWith("name", "Nothing"));
    // A device without services still answers, with an empty outer sequence and not with an empty
    // buffer.
    EXPECT_EQ(sdpResponseFor(none.devices[0]), (Bytes{0x35, 0x00}));
}

// Long answers take the 16-bit length form.
TEST(SdpEncoderTest, LongAnswersTakeTheWiderLengthForm) {
    json services = json::array();
    for (int i = 0; i < 6; ++i)
        services.push_back({{"classes", {"0x1101"}}, {"rfcommChannel", i + 1}, {"name", std::string(40, 'x')}});
    const World world = worldWithDevice(deviceWith("services", services));
    const Bytes answer = sdpResponseFor(world.devices[0]);
    // After a three-byte header, more than 259 bytes leave over 256 of content, too many for a
    // single length byte.
    ASSERT_GT(answer.size(), 259u);
    EXPECT_EQ(answer[0], 0x36);
    // The two length bytes are big-endian and do not count the header, hence the 3 added.
    EXPECT_EQ((answer[1] << 8 | answer[2]) + 3u, answer.size());
    EXPECT_EQ(pelmora::emu::sdp::walkSearchAnswer(answer).records, 6u);
}

TEST(SdpEncoderTest, DefaultWorldOffersWhatUsersMeet) {
    const World world = World::defaultWorld();
    // Only a first class written in the 16-bit form counts. front() needs at least one class,
    // which a service given as a raw record does not have.
    auto serialPorts = [](const RemoteDevice& device) {
        int count = 0;
        for (const auto& service : device.services)
            if (service.classes.front().text() == "0x1101") ++count;
        return count;
    };
    // Keyed by name, so the devices looked up below need names of their own.
    std::map<std::string, std::pair<int, std::size_t>> found;  // serial ports, services
    for (const auto& device : world.devices) {
        found[device.name] = {serialPorts(device), device.services.size()};
        const auto walk = pelmora::emu::sdp::walkSearchAnswer(sdpResponseFor(device));
        EXPECT_EQ(walk.result, S_OK) << device.name;
        EXPECT_EQ(walk.records, device.services.size()) << device.name;
    }
    // A name that is missing from the map is inserted as zero and zero, so an absent device fails
    // the comparison instead of throwing.
    EXPECT_EQ(found["GPS Receiver"], std::make_pair(1, std::size_t(1)));
    EXPECT_EQ(found["Barcode Scanner"], std::make_pair(2, std::size_t(2)));
    EXPECT_EQ(found["Phone"], std::make_pair(1, std::size_t(4)));
    EXPECT_EQ(found["Headset"], std::make_pair(0, std::size_t(2)));
}

}  // namespace
