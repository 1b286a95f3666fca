// world.json: the default world, reading and writing, unknown fields kept, bad worlds refused.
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

TEST(DeviceAddressTest, ColonTextBothWays) {
    EXPECT_EQ(parseColonAddress("00:12:ab:34:cd:56"), 0x0012ab34cd56ull);
    EXPECT_EQ(parseColonAddress("00:12:AB:34:CD:56"), 0x0012ab34cd56ull);
    for (const char* bad : {"", "00:12:ab:34:cd", "00:12:ab:34:cd:5g", "00-12-ab-34-cd-56",
                            "0012ab34cd56", "00:12:ab:34:cd:56:"})
        EXPECT_FALSE(parseColonAddress(bad)) << bad;
    EXPECT_EQ(formatColonAddress(0x000000abcdefull), "00:00:00:ab:cd:ef");
    EXPECT_EQ(formatPlainAddress(0x000000abcdefull), "000000abcdef");
}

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
    EXPECT_EQ(world.answerAfterMsAt(1), 0u);
    EXPECT_GE(world.answerAfterMsAt(0), 100u);
    EXPECT_GT(world.answerAfterMsAt(2), world.answerAfterMsAt(0)) << "later in the list, later";
    EXPECT_LE(world.answerAfterMsAt(100000), 10000u) << "no default beyond an inquiry's length";

    const World again = World::fromJson(world.toJson());
    EXPECT_FALSE(again.devices[1].inRange);
    EXPECT_EQ(again.devices[1].answerAfterMs, 0u);
    EXPECT_FALSE(again.devices[0].answerAfterMs) << "a default is not written down";
    EXPECT_FALSE(world.toJson()["devices"][0].contains("pin"));
}

TEST(WorldTest, UnknownFieldsSurviveARewrite) {
    const json document = json::parse(R"({
        "version": 7,
        "radio": {"hardwareStatus": "shutdown", "stackRunning": false, "mode": "discoverable",
                  "localName": "Handheld"},
        "devices": [{"address": "00:12:AB:34:CD:56", "name": "GPS", "pin": "0000",
                     "services": [{"classes": ["0x1101"], "flowControl": 1}],
                     "answersAfterMs": 300}]
    })");
    World world = World::fromJson(document);
    EXPECT_EQ(world.radio.hardwareStatus, HardwareStatus::shutdown);
    EXPECT_EQ(world.radio.mode, RadioMode::discoverable);
    ASSERT_EQ(world.devices.size(), 1u);
    EXPECT_EQ(world.devices[0].address, 0x0012ab34cd56ull);

    const json written = World::fromJson(world.toJson()).toJson();
    EXPECT_EQ(written["version"], 7);
    EXPECT_EQ(written["radio"]["localName"], "Handheld");
    EXPECT_EQ(written["devices"][0]["services"][0]["flowControl"], 1);
    EXPECT_EQ(written["devices"][0]["answersAfterMs"], 300);
    EXPECT_EQ(written["devices"][0]["address"], "00:12:ab:34:cd:56");
}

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
        {R"({"faults": {}})", "faults must be an array"},
        {R"({"faults": [{"function": "RegSetValueEx", "error": 5}]})", "faults[0].function"},
        {R"({"faults": [{"function": "LocalAlloc", "error": -8}]})", "faults[0].error"},
        {R"({"faults": [{"function": "LocalAlloc", "error": 8, "count": 0}]})", "faults[0].count"},
        {R"({"faults": [{"function": "LocalAlloc", "error": 8, "count": "often"}]})", "faults[0].count"},
        {R"({"faults": [{"function": "LocalAlloc", "error": 8, "calls": 2}]})", "faults[0].calls"},
    };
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

TEST(WorldTest, DeepNestingIsRefusedBeforeItCanExhaustTheStack) {
    const std::size_t depth = 200000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    for (const std::string& text : {deep, R"({"devices": [], "extra": )" + deep + "}"}) {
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
    std::string atLimit = R"({"x": )" + std::string(World::maximumDepth - 1, '[') +
                          std::string(World::maximumDepth - 1, ']') + "}";
    EXPECT_NO_THROW(World::fromText(atLimit));
}

// A world.json that cannot be used stops the boot, naming the file and the field; no default
// stands in for it.
TEST(WorldTest, AWorldThatDoesNotLoadStopsTheBoot) {
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off);
    const auto file = device.handheld().root().worldFile();
    for (const char* text : {"{ not json", R"({"devices": [{"address": "00:12:ab:34:cd:56", "inRange": 1}]})"}) {
        std::ofstream(file, std::ios::trunc) << text;
        try {
            device.handheld().boot();
            ADD_FAILURE() << "booted with " << text;
        } catch (const WorldError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
        }
        EXPECT_FALSE(device.handheld().running());
    }
    World::defaultWorld().save(file);
    device.handheld().boot();
    EXPECT_TRUE(device.handheld().running());
}

TEST(WorldTest, ATimeScaleThatIsNoNumberStopsTheBoot) {
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off);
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
    for (const char* text : {"0", "0.25", "1000", ""}) {
        SCOPED_TRACE(text);
        ::setenv("PELMORA_BT_TIME_SCALE", text, 1);
        device.handheld().boot();
        EXPECT_TRUE(device.handheld().running());
        EXPECT_DOUBLE_EQ(device.handheld().get<BluetoothStack>().timeScale(), *text ? std::stod(text) : 1.0);
        device.handheld().shutdown();
    }
    ::unsetenv("PELMORA_BT_TIME_SCALE");
}

}  // namespace
