// The registry as emulator code and tests see it, without handles.
#include "emulator/registry/registry_error.h"
#include "registry_fixture.h"

namespace pelmora::testing {
namespace {

using emu::registry::dwordData;
using emu::registry::NamedValue;
using emu::registry::RegistryError;
using emu::registry::StoredValue;
using emu::registry::stringData;

using ViewTest = RegistryTest;

// Lets a test compare a failure as a plain value: a thrown RegistryError becomes its code, and a
// normal return becomes ERROR_SUCCESS. An exception of another type passes through and fails the
// test.
LONG errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RegistryError& error) {
        return error.code();
    }
    return ERROR_SUCCESS;
}

TEST_F(ViewTest, WritesAndReadsWhatThePlatformFunctionsSee) {
    auto& view = registry();
    view.createKey(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\01");
    view.setValue(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\01", u"Name", REG_SZ, stringData(u"COM5:"));
    // Key 02 was not created beforehand. setValue makes the missing key itself, as the subkey list
    // below confirms.
    view.setValue(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\02", u"Hnd", REG_DWORD, dwordData(0x1234));

    HKEY active = open(HKEY_LOCAL_MACHINE, u"Drivers\\Active");
    EXPECT_EQ(subkeyNames(active), (std::vector<std::u16string>{u"01", u"02"}));
    // An open handle serves as the base of a path too.
    EXPECT_EQ(view.values(active, u"02"),
              (std::vector<NamedValue>{{u"Hnd", StoredValue{REG_DWORD, dwordData(0x1234)}}}));
    // Value names match without regard to case, so NAME removes the value written as Name. The
    // second call then finds nothing, which is a false result and not an exception.
    EXPECT_TRUE(view.deleteValue(active, u"01", u"NAME"));
    EXPECT_FALSE(view.deleteValue(active, u"01", u"Name"));
    EXPECT_TRUE(view.values(active, u"01").empty());
    EXPECT_TRUE(view.deleteKey(HKEY_LOCAL_MACHINE, u"drivers\\active\\01"));
    EXPECT_FALSE(view.deleteKey(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\01"));
    EXPECT_EQ(subkeyNames(active), (std::vector<std::u16string>{u"02"}));
    RegCloseKey(active);
}

TEST_F(ViewTest, FailuresAreThePlatformsCodes) {
    auto& view = registry();
    // A missing key is an ordinary answer for keyExists and value, whereas listing its subkeys
    // throws.
    EXPECT_FALSE(view.keyExists(HKEY_LOCAL_MACHINE, u"Missing"));
    EXPECT_FALSE(view.value(HKEY_LOCAL_MACHINE, u"Missing", u"v").has_value());
    EXPECT_EQ(errorOf([&] { view.subkeyNames(HKEY_LOCAL_MACHINE, u"Missing"); }), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(errorOf([&] { view.values(HKEY_LOCAL_MACHINE, u"\\Ident"); }), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(errorOf([&] { view.tree(reinterpret_cast<HKEY>(0x4321)); }), ERROR_INVALID_HANDLE);
    EXPECT_EQ(errorOf([&] { view.deleteKey(HKEY_LOCAL_MACHINE, u""); }), ERROR_INVALID_PARAMETER)
        << "a hive cannot be deleted";

    // The handle stays open while its key is deleted. Asking whether the key exists then gives
    // false, but creating or writing through the handle throws ERROR_KEY_DELETED, not
    // ERROR_INVALID_HANDLE. An empty path means the handle's own key.
    HKEY gone = create(HKEY_LOCAL_MACHINE, u"Gone");
    ASSERT_TRUE(view.deleteKey(HKEY_LOCAL_MACHINE, u"Gone"));
    EXPECT_FALSE(view.keyExists(gone, u""));
    EXPECT_EQ(errorOf([&] { view.createKey(gone, u"Child"); }), ERROR_KEY_DELETED);
    EXPECT_EQ(errorOf([&] { view.setValue(gone, u"", u"v", REG_NONE, {}); }), ERROR_KEY_DELETED);
    RegCloseKey(gone);
}

}  // namespace
}  // namespace pelmora::testing
