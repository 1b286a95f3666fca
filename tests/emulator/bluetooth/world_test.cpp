// world.json: the default world, reading and writing, unknown fields kept, bad worlds refused.
#include <gtest/gtest.h>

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
    EXPECT_GE(world.devices.size(), 3u);
    for (const auto& remote : world.devices) EXPECT_FALSE(remote.name.empty());
    device.handheld().boot();
    EXPECT_TRUE(BluetoothStack::current().worldProblem().empty());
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

TEST(WorldTest, BadWorldsAreRefusedWithoutShowingAPin) {
    const char* bad[] = {
        R"([])",
        R"({"radio": {"mode": "loud"}})",
        R"({"radio": {"stackRunning": "yes"}})",
        R"({"devices": {}})",
        R"({"devices": [{"address": "0012ab34cd56"}]})",
        R"({"devices": [{"address": "00:12:ab:34:cd:56"}, {"address": "00:12:ab:34:cd:56"}]})",
        R"({"devices": [{"address": "00:12:ab:34:cd:56", "pin": "12345678901234567"}]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            World::fromJson(json::parse(text));
            ADD_FAILURE() << "accepted";
        } catch (const WorldError& error) {
            EXPECT_EQ(std::string(error.what()).find("12345678901234567"), std::string::npos);
        }
    }
}

// A world.json that cannot be used leaves the default world standing in, and says why.
TEST(WorldTest, UnreadableWorldFallsBackToTheDefault) {
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off);
    std::ofstream(device.handheld().root().worldFile()) << "{ not json";
    device.handheld().boot();
    auto& stack = BluetoothStack::current();
    EXPECT_NE(stack.worldProblem().find("not valid JSON"), std::string::npos);
    EXPECT_EQ(stack.world().devices.size(), World::defaultWorld().devices.size());
}

}  // namespace
