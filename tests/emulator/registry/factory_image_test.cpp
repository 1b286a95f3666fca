// The registry a new handheld comes with: the registry's own platform keys, then those of the
// components that own them.
#include "registry_fixture.h"

namespace pelmora::testing {
namespace {

using emu::registry::dwordData;
using emu::registry::multiStringData;
using emu::registry::NamedValue;
using emu::registry::Registry;
using emu::registry::stringData;
using KeyNode = Registry::KeyNode;

// The comparison is of whole vectors, so order counts as well as content: a parent stands before
// its subkeys, and siblings stand in the order the tree reports them. Keys without values are
// listed too. A component that adds, drops or moves a key needs the same change here.
const std::vector<KeyNode> factoryMachine = {
    {u"Software", {}},
    {u"Software\\Microsoft", {}},
    {u"Software\\Microsoft\\Bluetooth", {}},
    {u"Software\\Microsoft\\Bluetooth\\Serial", {}},
    {u"Software\\Microsoft\\Bluetooth\\Serial\\Ports",
     {{u"SupportedPorts",
       {REG_MULTI_SZ, multiStringData({u"COM0", u"COM2", u"COM3", u"COM4", u"COM5", u"COM6", u"COM7",
                                       u"COM8", u"COM9"})}}}},
    {u"Ident", {{u"Name", {REG_SZ, stringData(u"PocketPC")}}}},
    // The device manager's own keys.
    {u"Drivers", {}},
    {u"Drivers\\BuiltIn", {}},
    {u"Drivers\\BuiltIn\\Serial",
     {{u"Prefix", {REG_SZ, stringData(u"COM")}},
      {u"Index", {REG_DWORD, dwordData(1)}},
      {u"Dll", {REG_SZ, stringData(u"serial.dll")}}}},
    {u"Drivers\\BuiltIn\\IrCOMM",
     {{u"Prefix", {REG_SZ, stringData(u"COM")}},
      {u"Index", {REG_DWORD, dwordData(3)}},
      {u"Dll", {REG_SZ, stringData(u"ircomm.dll")}}}},
    {u"System", {}},
    {u"System\\CurrentControlSet", {}},
    {u"System\\CurrentControlSet\\GPS Intermediate Driver", {}},
    {u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer",
     {{u"DriverInterface", {REG_SZ, stringData(u"COM4:")}}}},
};

// The Owner key exists but holds no value, which the test through the platform functions relies
// on.
const std::vector<KeyNode> factoryUser = {
    {u"ControlPanel", {}},
    {u"ControlPanel\\Owner", {}},
    {u"MUI", {{u"CurLang", {REG_DWORD, dwordData(0x409)}}}},
};

using FactoryImageTest = RegistryTest;

TEST_F(FactoryImageTest, HoldsExactlyThePlatformKeysAndNothingElse) {
    EXPECT_EQ(registry().tree(HKEY_LOCAL_MACHINE), factoryMachine);
    EXPECT_EQ(registry().tree(HKEY_CURRENT_USER), factoryUser);
    EXPECT_TRUE(registry().tree(HKEY_CLASSES_ROOT).empty());
    EXPECT_TRUE(registry().tree(HKEY_USERS).empty());
}

// What the system reads, through the platform functions, before the device has booted.
TEST_F(FactoryImageTest, ReadableThroughThePlatformBeforeBoot) {
    ASSERT_FALSE(device.handheld().running());
    // The path is spelled in capitals while the image has "Software", so this also depends on
    // lookup without case.
    HKEY ports = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Bluetooth\\Serial\\Ports");
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(RegQueryValueExW(ports, u"SupportedPorts", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // Nine names of four characters, each with its terminator, make 45 characters; one more ends
    // the list. That is 46 characters or 92 bytes.
    EXPECT_EQ(bytes, (9 * 5 + 1) * sizeof(WCHAR));
    RegCloseKey(ports);

    HKEY user = open(HKEY_CURRENT_USER, u"ControlPanel\\Owner");
    // The open above proves the key is there, so this result means a missing value.
    EXPECT_EQ(RegQueryValueExW(user, u"Name", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(user);
}

// One value is changed and one key deleted before the reopen. Were the image merged in again at
// each start, the name would be back to "PocketPC" and MUI would reappear.
TEST_F(FactoryImageTest, IsWrittenOnlyWhenTheRootIsMade) {
    registry().setValue(HKEY_LOCAL_MACHINE, u"Ident", u"Name", REG_SZ, stringData(u"Mine"));
    ASSERT_TRUE(registry().deleteKey(HKEY_CURRENT_USER, u"MUI"));
    device.reopen(TempHandheld::Power::on);
    EXPECT_EQ(registry().value(HKEY_LOCAL_MACHINE, u"Ident", u"Name")->data, stringData(u"Mine"));
    EXPECT_FALSE(registry().keyExists(HKEY_CURRENT_USER, u"MUI"));
}

}  // namespace
}  // namespace pelmora::testing
