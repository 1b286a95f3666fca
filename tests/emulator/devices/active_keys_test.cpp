// HKLM\Drivers\Active while devices come and go, and the built-in drivers started at boot.
#include <algorithm>
#include <set>

#include "device_fixture.h"

namespace pelmora::testing {
namespace {

// The built-in keys of the fixture in the order the registry enumerates them.
std::vector<std::u16string> builtInOrder() { return subkeyNames(u"Drivers\\BuiltIn"); }

// Works only for the two entries the fixture writes: a key other than Serial is taken to be IrCOMM
// and gives COM3:, so a third built-in entry would need its own case here.
std::u16string builtInName(const std::u16string& key) {
    return key == u"Serial" ? u"COM1:" : u"COM3:";
}

TEST_F(DeviceManagerTest, OnlyActivatedDriversHaveActiveKeys) {
    const auto builtIns = builtInOrder();
    ASSERT_EQ(builtIns.size(), 2u);
    const auto devices = manager().activeDevices();
    ASSERT_EQ(devices.size(), 2u);

    std::map<std::u16string, ActiveKey> expected;
    // Numbers are given in start order, which must equal the registry's enumeration order, so
    // builtIns[i] and devices[i] describe the same driver. The field wellFormed is left at its
    // default of true, so the comparison also fails when a value has the wrong type or size.
    expected[u"01"] = {builtInName(builtIns[0]), devices[0].handle, u"Drivers\\BuiltIn\\" + builtIns[0]};
    expected[u"02"] = {builtInName(builtIns[1]), devices[1].handle, u"Drivers\\BuiltIn\\" + builtIns[1]};
    EXPECT_EQ(readActiveKeys(), expected);

    // RegisterDevice alone loads the driver and writes no key, whatever the driver.
    HANDLE com5 = registerPort(u"COM", 5);
    ASSERT_NE(com5, nullptr);
    HANDLE com8 = RegisterDevice(u"COM", 8, u"serial.dll", 0);
    ASSERT_NE(com8, nullptr);
    EXPECT_EQ(readActiveKeys(), expected);
    EXPECT_EQ(manager().activeDevices().size(), 4u);
    ASSERT_EQ(DeregisterDevice(com5), TRUE);
    ASSERT_EQ(DeregisterDevice(com8), TRUE);
    EXPECT_EQ(readActiveKeys(), expected);

    // Deregistering an activated driver removes its key.
    ASSERT_EQ(DeregisterDevice(handleOf(devices[0].handle)), TRUE);
    // The other driver keeps number 02; the keys are not renumbered when one goes.
    expected.erase(u"01");
    EXPECT_EQ(readActiveKeys(), expected);
}

TEST_F(DeviceManagerTest, ShutdownLeavesNoActiveKey) {
    ASSERT_NE(registerPort(u"COM", 5), nullptr);
    setString(u"Drivers\\Active\\42", u"Name", u"XYZ1:");  // not the device manager's own
    handheld().shutdown();
    // subkeyNames gives an empty list both for a missing key and for one without subkeys, so
    // shutdown may do either. The planted 42 must go as well, which shows that the clearing does
    // not stop at the keys of known devices.
    EXPECT_TRUE(subkeyNames(u"Drivers\\Active").empty());
    EXPECT_TRUE(manager().activeDevices().empty());
}

TEST_F(DeviceManagerTest, BootClearsKeysLeftByAnEarlierPowerCycle) {
    // The handheld must be off before the keys are planted, because shutdown empties
    // Drivers\Active and would take them away before the boot could meet them.
    handheld().shutdown();
    // What a crash leaves behind: keys for devices that no longer exist.
    setString(u"Drivers\\Active\\07", u"Name", u"COM7:");
    setDword(u"Drivers\\Active\\07", u"Hnd", 0x00010007u);
    // Only the subkey holds a value here, so the boot must remove 99 together with what lies below
    // it.
    setString(u"Drivers\\Active\\99\\Deeper", u"Name", u"COM8:");
    handheld().boot();

    const auto keys = readActiveKeys();
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.count(u"07"), 0u);
    EXPECT_EQ(keys.count(u"99"), 0u);
    // Numbering starts again, and the names of the old keys are free.
    EXPECT_EQ(keys.count(u"01"), 1u);
    EXPECT_NE(registerPort(u"COM", 7), nullptr) << GetLastError();
    EXPECT_NE(registerPort(u"COM", 8), nullptr) << GetLastError();
}

TEST_F(DeviceManagerTest, BuiltInDriversThatCannotStartAreSkipped) {
    writeBuiltIns({
        {u"Serial", u"COM", 1u, u"serial.dll"},
        {u"Unknown", u"COM", 2u, u"nosuch.dll"},
        {u"IrCOMM", u"COM", 3u, u"ircomm.dll"},
        {u"NoIndex", u"COM", std::nullopt, u"serial.dll"},
        {u"NoPrefix", std::nullopt, 4u, u"serial.dll"},
        {u"NoDll", u"COM", 4u, std::nullopt},
        {u"PortWithoutRecord", u"COM", 6u, u"btd.dll"},
        {u"IndexTen", u"COM", 10u, u"serial.dll"},
        {u"ShortPrefix", u"CM", 4u, u"serial.dll"},
        {u"Lower", u"com", 7u, u"SERIAL.DLL"},
        {u"Clash", u"COM", 1u, u"ircomm.dll"},
    });
    // BuiltInEntry can write Index only as a REG_DWORD, so the entry with a text index is made by
    // hand. No other entry asks for COM5, so a name clash cannot be what keeps it out.
    setString(u"Drivers\\BuiltIn\\IndexAsText", u"Prefix", u"COM");
    setString(u"Drivers\\BuiltIn\\IndexAsText", u"Index", u"5");
    setString(u"Drivers\\BuiltIn\\IndexAsText", u"Dll", u"serial.dll");
    handheld().reboot();

    // What should start, in enumeration order; of the two that want COM1: the first one wins.
    const std::map<std::u16string, std::pair<std::u16string, std::u16string>> startable = {
        {u"Serial", {u"COM1:", u"serial.dll"}},
        {u"IrCOMM", {u"COM3:", u"ircomm.dll"}},
        {u"Lower", {u"com7:", u"serial.dll"}},
        {u"Clash", {u"COM1:", u"ircomm.dll"}},
    };
    std::vector<std::u16string> expectedKeys;
    std::set<std::u16string> takenNames;
    for (const auto& key : builtInOrder()) {
        auto entry = startable.find(key);
        // The name is claimed only when the key can start, so the insert must come second. Serial
        // and Clash both ask for COM1:, and whichever is enumerated later finds the name taken and
        // is dropped: four startable entries give three keys.
        if (entry != startable.end() && takenNames.insert(entry->second.first).second)
            expectedKeys.push_back(key);
    }
    ASSERT_EQ(expectedKeys.size(), 3u);

    const auto devices = manager().activeDevices();
    const auto keys = readActiveKeys();
    ASSERT_EQ(devices.size(), expectedKeys.size());
    ASSERT_EQ(keys.size(), expectedKeys.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& want = startable.at(expectedKeys[i]);
        EXPECT_TRUE(devices[i].name == want.first) << i;
        EXPECT_TRUE(devices[i].driverFile == want.second) << i;
        // Builds the two-digit key name: i = 0 gives 01 and i = 2 gives 03. One digit is enough
        // for the three devices; from i = 9 on the character would no longer be a digit.
        char16_t number[3] = {u'0', char16_t(u'1' + i), 0};
        const auto key = keys.find(number);
        ASSERT_NE(key, keys.end()) << i;
        EXPECT_TRUE(key->second ==
                    (ActiveKey{want.first, devices[i].handle, u"Drivers\\BuiltIn\\" + expectedKeys[i]}))
            << i;
    }
}

TEST_F(DeviceManagerTest, NoBuiltInKeyMeansNoBuiltInDevice) {
    deleteKeyTree(u"Drivers\\BuiltIn");
    handheld().reboot();
    EXPECT_TRUE(manager().activeDevices().empty());
    EXPECT_TRUE(subkeyNames(u"Drivers\\Active").empty());
    EXPECT_NE(registerPort(u"COM", 1), nullptr);
}

TEST(FactoryDevices, SerialAndInfraredPortsAreActiveOnEveryBoot) {
    TempHandheld device;
    for (int boot = 0; boot < 2; ++boot) {
        std::map<std::u16string, std::u16string> driverByName;
        for (const auto& active : device.handheld().get<emu::devices::DeviceManager>().activeDevices())
            driverByName[active.name] = active.driverFile;
        const std::map<std::u16string, std::u16string> expected = {{u"COM1:", u"serial.dll"},
                                                                   {u"COM3:", u"ircomm.dll"}};
        EXPECT_TRUE(driverByName == expected) << "boot " << boot;

        std::map<std::u16string, std::u16string> builtInKeyByName;
        for (const auto& [number, key] : readActiveKeys()) {
            EXPECT_TRUE(key.wellFormed) << "boot " << boot;
            // A key without its Key value becomes an empty string, which the comparison below
            // rejects. Maps by name leave the numbering of the two drivers open.
            builtInKeyByName[key.name] = key.builtInKey.value_or(u"");
        }
        EXPECT_TRUE(builtInKeyByName == (std::map<std::u16string, std::u16string>{
                                            {u"COM1:", u"Drivers\\BuiltIn\\Serial"},
                                            {u"COM3:", u"Drivers\\BuiltIn\\IrCOMM"}}))
            << "boot " << boot;
        device.handheld().reboot();
    }
}

}  // namespace
}  // namespace pelmora::testing
