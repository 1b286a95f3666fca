// world.json: the default world, reading and writing, bad worlds and unknown fields refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/bluetooth/device_address.h"
#include "emulator/bluetooth/world.h"
#include "support/temp_handheld.h"

namespace {

using namespace pelmora::emu::bluetooth;
using nlohmann::json;

// The groups are read with the most significant byte first, and upper-case digits give the same
// number as lower-case ones. The bad texts cover a missing group, a digit outside hexadecimal,
// other or no separators, and a colon left over at the end.
TEST(DeviceAddressTest, ColonTextBothWays) {
    EXPECT_EQ(parseColonAddress("00:12:ab:34:cd:56"), 0x0012ab34cd56ull);
    EXPECT_EQ(parseColonAddress("00:12:AB:34:CD:56"), 0x0012ab34cd56ull);
    for (const char* bad : {"", "00:12:ab:34:cd", "00:12:ab:34:cd:5g", "00-12-ab-34-cd-56",
                            "0012ab34cd56", "00:12:ab:34:cd:56:"})
        EXPECT_FALSE(parseColonAddress(bad)) << bad;
    // Leading zeros must survive: 0xabcdef has six digits, and both forms fill it up to twelve.
    EXPECT_EQ(formatColonAddress(0x000000abcdefull), "00:00:00:ab:cd:ef");
    EXPECT_EQ(formatPlainAddress(0x000000abcdefull), "000000abcdef");
}

// The handheld stays off at first, so the file is read as the image holds it, before a boot has
// touched it. Booting afterwards shows that the boot accepts the same file.
TEST(WorldTest, FactoryImageHoldsTheDefaultWorld) {
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off);
    World world = World::load(device.handheld().root().worldFile());
    EXPECT_EQ(world.radio.hardwareStatus, HardwareStatus::running);
    EXPECT_TRUE(world.radio.stackRunning);
    EXPECT_TRUE(world.radio.linkKeys.empty());
    ASSERT_EQ(world.devices.size(), 5u);
    int hidden = 0;
    for (const auto& remote : world.devices) {
        EXPECT_FALSE(remote.name.empty());
        EXPECT_TRUE(remote.inRange);
        hidden += remote.discoverable ? 0 : 1;
    }
    EXPECT_EQ(hidden, 1) << "one device in range answers only by its address";
    device.handheld().boot();
    EXPECT_TRUE(device.handheld().running());
}

// The first device gives nothing but its address and shows the defaults, the second sets the
// fields to other values, and the third is there because the default answer time depends on the
// place in the list.
TEST(WorldTest, NewFieldsTakeTheirDefaults) {
    World world = World::fromJson(json::parse(R"({"devices": [
        {"address": "00:00:00:00:00:01"},
        {"address": "00:00:00:00:00:02", "inRange": false, "discoverable": false,
         "answerAfterMs": 0, "pin": "0000"},
        {"address": "00:00:00:00:00:03"}]})"));
    EXPECT_TRUE(world.devices[0].inRange);
    EXPECT_TRUE(world.devices[0].discoverable);
    EXPECT_TRUE(world.devices[0].pin.empty());
    EXPECT_FALSE(world.devices[1].inRange);
    EXPECT_FALSE(world.devices[1].discoverable);
    // An answerAfterMs of 0 is a value that was given, not a missing one, so the default for the
    // second place must not replace it.
    EXPECT_EQ(world.answerAfterMsAt(1), 0u);
    EXPECT_GE(world.answerAfterMsAt(0), 100u);
    EXPECT_GT(world.answerAfterMsAt(2), world.answerAfterMsAt(0)) << "later in the list, later";
    // Index 100000 has no device behind it: the default is worked out from the index alone and
    // must stop growing at 10000 or below.
    EXPECT_LE(world.answerAfterMsAt(100000), 10000u) << "no default beyond an inquiry's length";

    const World again = World::fromJson(world.toJson());
    EXPECT_FALSE(again.devices[1].inRange);
    // Comparing with 0 fails if the field was lost on the way, because an absent value does not
    // equal 0. A toJson() that skipped zeros would turn "answers at once" into the default delay.
    EXPECT_EQ(again.devices[1].answerAfterMs, 0u);
    EXPECT_FALSE(again.devices[0].answerAfterMs) << "a default is not written down";
    // The first device has no PIN, and the written world leaves the field out instead of storing
    // an empty text.
    EXPECT_FALSE(world.toJson()["devices"][0].contains("pin"));
}

// A typo would otherwise go unnoticed: "inRnage" read as nothing leaves the device in range.
TEST(WorldTest, UnknownFieldsAreRefusedNamingTheNearestKnownField) {
    // The whole message is compared: the path of the object holding the field, then the unknown
    // name, then the nearest field known in that object. A field of the top-level object has no
    // path before it. "PIN" must lead to pin although all three letters differ in case.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"devise": []})", R"(unknown field "devise"; the nearest known field is devices)"},
        {R"({"radio": {"mdoe": "off"}})", R"(radio: unknown field "mdoe"; the nearest known field is mode)"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "inRnage": false}]})",
         R"(devices[0]: unknown field "inRnage"; the nearest known field is inRange)"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "PIN": "0000"}]})",
         R"(devices[0]: unknown field "PIN"; the nearest known field is pin)"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56",
             "services": [{"classes": ["0x1101"], "behavior": "echo"}]}]})",
         R"(devices[0].services[0]: unknown field "behavior"; the nearest known field is behaviour)"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "services": [{"classes": ["0x1101"],
             "behaviour": "nmea", "fix": {"latitude": 1, "longtitude": 2}}]}]})",
         R"(devices[0].services[0].fix: unknown field "longtitude"; the nearest known field is longitude)"},
        // A service given as its record's bytes has no behaviour on a link.
        {R"({"devices": [{"address": "00:12:ab:34:cd:56",
             "services": [{"record": "3500", "behaviour": "echo"}]}]})",
         R"(devices[0].services[0]: unknown field "behaviour"; the nearest known field is record)"},
        {R"({"faults": [{"function": "LocalAlloc", "error": 8, "cuont": 2}]})",
         R"(faults[0]: unknown field "cuont"; the nearest known field is count)"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "services": [{"classes": ["0x1101"],
             "behaviour": "nmea", "trak": "route.gpx"}]}]})",
         R"(devices[0].services[0]: unknown field "trak"; the nearest known field is track)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // fromText has to throw for the row to pass. An exception of another type is not
            // caught here and fails the test.
            World::fromText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const WorldError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // A long name is cut short where it is echoed, and still finds its nearest field.
    const std::string longName = "answerAfterMs" + std::string(1000000, 's');
    // The field name is 1000013 characters long. The message holds its beginning and three dots,
    // so one bad name cannot swell the error text, while the nearest field is still found for a
    // name this long.
    try {
        World::fromText(R"({"devices": [{"address": "00:12:ab:34:cd:56", ")" + longName + R"(": 1}]})");
        ADD_FAILURE() << "accepted";
    } catch (const WorldError& error) {
        EXPECT_EQ(std::string(error.what()), "devices[0]: unknown field \"answerAfterMssssssssssssssssssssssssssss...\"; "
                                             "the nearest known field is answerAfterMs");
    }
}

// named is a part of the message, not the whole of it, so the wording may change while the field's
// path stays. Of two devices with one address the second is the one named, because the first was
// fine when it was read.
TEST(WorldTest, BadWorldsAreRefusedNamingTheFieldWithoutShowingAPin) {
    const struct {
        const char* text;
        const char* named;
    } bad[] = {
        {R"([])", "JSON object"},
        {R"({"radio": {"mode": "loud"}})", "radio.mode"},
        {R"({"radio": {"stackRunning": "yes"}})", "radio.stackRunning"},
        {R"({"radio": {"linkKeys": "00:12:ab:34:cd:56"}})", "radio.linkKeys"},
        {R"({"radio": {"linkKeys": ["00:12:ab:34:cd:56", "12345678901234567"]}})", "radio.linkKeys[1]"},
        {R"({"devices": {}})", "devices"},
        {R"({"devices": [{"address": "0012ab34cd56"}]})", "devices[0].address"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56"}, {"address": "00:12:ab:34:cd:56"}]})",
         "devices[1].address"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "pin": "12345678901234567"}]})",
         "devices[0].pin"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "pin": 12345678901234567}]})",
         "devices[0].pin"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "inRange": "no"}]})", "devices[0].inRange"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "discoverable": 0}]})",
         "devices[0].discoverable"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "answerAfterMs": -1}]})",
         "devices[0].answerAfterMs"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "answerAfterMs": 2.5}]})",
         "devices[0].answerAfterMs"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "answerAfterMs": 60001}]})",
         "devices[0].answerAfterMs"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "answerAfterMs": "300"}]})",
         "devices[0].answerAfterMs"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "pin": "12345678901234567")", "line 1"},
        // Numbers beyond what a double holds are named by their field; the parser names none.
        {R"({"devices": [{"address": "00:12:ab:34:cd:56", "answerAfterMs": 1e309}]})",
         "devices[0].answerAfterMs is a number too large to hold"},
        {R"({"radio": {"linkKeys": ["00:12:ab:34:cd:56", -1e400]}})", "radio.linkKeys[1] is a number"},
        {R"({"devices": [{"address": "00:12:ab:34:cd:56"}, {"address": "00:12:ab:34:cd:57",
             "services": [{"classes": ["0x1101"], "behaviour": "nmea", "fix": {"latitude": 9e999}}]}]})",
         "devices[1].services[0].fix.latitude is a number"},
        {"1e309", "a number too large"},
        {R"({"faults": {}})", "faults must be an array"},
        {R"({"faults": [{"function": "RegSetValueEx", "error": 5}]})", "faults[0].function"},
        {R"({"faults": [{"function": "LocalAlloc", "error": -8}]})", "faults[0].error"},
        {R"({"faults": [{"function": "LocalAlloc", "error": 8, "count": 0}]})", "faults[0].count"},
        {R"({"faults": [{"function": "LocalAlloc", "error": 8, "count": "often"}]})", "faults[0].count"},
        {R"({"faults": [{"function": "LocalAlloc", "error": 8, "calls": 2}]})", R"(faults[0]: unknown field "calls")"},
    };
    // All rows are also searched for the 17-digit PIN. It stands in the table as a link key, as a
    // text, as a bare number and in a JSON text that breaks off right after it. The last matters
    // because a JSON parser's own error may quote what it read last, and a number would be printed
    // just as readily as a text.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        try {
            World::fromText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const WorldError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            EXPECT_EQ(message.find("12345678901234567"), std::string::npos) << "a PIN was shown";
        }
    }
}

// A reader that goes one call deeper for each bracket would run out of stack at 200000 levels, and
// that ends the process with no exception to catch. The nesting therefore has to be refused by
// count, both for a bare text and for one inside a field.
TEST(WorldTest, DeepNestingIsRefusedBeforeItCanExhaustTheStack) {
    const std::size_t depth = 200000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    for (const std::string& text : {deep, R"({"devices": [], "radio": )" + deep + "}"}) {
        try {
            World::fromText(text);
            ADD_FAILURE() << "accepted";
        } catch (const WorldError& error) {
            EXPECT_NE(std::string(error.what()).find("nested deeper than 64"), std::string::npos)
                << error.what();
        }
    }
    // Brackets inside texts are no nesting; the limit itself is allowed.
    EXPECT_NO_THROW(World::fromText(R"({"devices": [{"address": "00:12:ab:34:cd:56", "name": ")" +
                                    std::string(1000, '[') + R"(\"["}]})"));
    // The outer object is one level and the brackets add maximumDepth - 1, so with the limit of 64
    // named in the message the text is 1 + 63 = 64 deep. It is then refused for radio being a
    // list, an error that cannot be reached unless the depth was accepted.
    std::string atLimit = R"({"radio": )" + std::string(World::maximumDepth - 1, '[') +
                          std::string(World::maximumDepth - 1, ']') + "}";
    try {
        World::fromText(atLimit);
        ADD_FAILURE() << "accepted";
    } catch (const WorldError& error) {
        EXPECT_EQ(std::string(error.what()), "radio must be an object") << "past the nesting check";
    }
}

// A world.json that cannot be used stops the boot, naming the file and the field; no default
// stands in for it.
TEST(WorldTest, AWorldThatDoesNotLoadStopsTheBoot) {
    // The handheld must start switched off: the file is replaced first, and the boot under test is
    // the one called below.
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off);
    const auto file = device.handheld().root().worldFile();
    // One text is not JSON at all, the other is valid JSON with a field of the wrong type; both
    // have to end in the same kind of error.
    for (const char* text : {"{ not json", R"({"devices": [{"address": "00:12:ab:34:cd:56", "inRange": 1}]})"}) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before boot() reads the file.
        std::ofstream(file, std::ios::trunc) << text;
        try {
            device.handheld().boot();
            ADD_FAILURE() << "booted with " << text;
        } catch (const WorldError& error) {
            const std::string message = error.what();
            // The error has to name the file besides the field, since whoever starts the handheld
            // has not passed a world themselves and must learn where to look.
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
        }
        EXPECT_FALSE(device.handheld().running());
    }
    // The same handheld boots once the file is good again, so the two failed boots left nothing
    // behind that blocks a later one.
    World::defaultWorld().save(file);
    device.handheld().boot();
    EXPECT_TRUE(device.handheld().running());
}

// The variable belongs to the whole process and is read again on each boot. It is unset at the end
// so that later tests in this process boot with the normal time scale.
TEST(WorldTest, ATimeScaleThatIsNoNumberStopsTheBoot) {
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off);
    // -1 and 1001 lie just outside the range. std::stod would take 0.5 from "0.5x" and would read
    // "nan" as a value, so a plain conversion is not enough to refuse these two.
    for (const char* text : {"fast", "-1", "1001", "0.5x", "nan"}) {
        SCOPED_TRACE(text);
        ::setenv("PELMORA_BT_TIME_SCALE", text, 1);
        try {
            device.handheld().boot();
            ADD_FAILURE() << "booted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("PELMORA_BT_TIME_SCALE must be a number from 0 to 1000, not \"") + text + "\"");
        }
        EXPECT_FALSE(device.handheld().running());
    }
    // Both ends of the range, 0 and 1000, are accepted. A variable that is set but empty counts as
    // a scale of 1.0; the test of *text also keeps std::stod from throwing on it.
    for (const char* text : {"0", "0.25", "1000", ""}) {
        SCOPED_TRACE(text);
        ::setenv("PELMORA_BT_TIME_SCALE", text, 1);
        device.handheld().boot();
        EXPECT_TRUE(device.handheld().running());
        EXPECT_DOUBLE_EQ(device.handheld().get<BluetoothStack>().timeScale(), *text ? std::stod(text) : 1.0);
        // Each value needs a boot of its own, so the handheld is shut down before the next one is
        // set.
        device.handheld().shutdown();
    }
    ::unsetenv("PELMORA_BT_TIME_SCALE");
}

}  // namespace
