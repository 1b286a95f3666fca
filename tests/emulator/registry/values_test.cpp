// Writing, reading and deleting values: types and bytes kept exactly, sizes, buffers.
#include <cstring>

#include "registry_fixture.h"

namespace pelmora::testing {
namespace {

using emu::registry::dwordData;
using emu::registry::multiStringData;
using emu::registry::stringData;

// Checks the value calls on one open key: stored values come back with the same type and bytes,
// and refused calls leave nothing behind. SetUp makes HKLM\Values in the fixture's new handheld,
// so every test starts with an empty key, and TearDown closes the handle while the handheld still
// exists. The round trip runs through the typedValues table; the other tests write what they need.
// Several compare valueNames() as a list, so the order of values counts as well as their presence.
class ValuesTest : public RegistryTest {
protected:
    HKEY key = nullptr;
    void SetUp() override { key = create(HKEY_LOCAL_MACHINE, u"Values"); }
    void TearDown() override { RegCloseKey(key); }
};

struct TypedValue {
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
};

// Type and bytes are kept apart, since a value need not fit its type: a REG_DWORD of two bytes
// must come back as two bytes. The big-endian row holds the same 0x409 as the dword row with its
// bytes the other way round.
const TypedValue typedValues[] = {
    {"string", REG_SZ, stringData(u"serial.dll")},
    {"string without terminator, odd length", REG_SZ, {'C', 0, 'O'}},
    {"empty string", REG_SZ, {}},
    {"non-ASCII string", REG_SZ, stringData(u"Gr\u00FC\u00DFe \u041F\u0440\u0438\u0432\u0435\u0442")},
    {"expandable string", REG_EXPAND_SZ, stringData(u"%windir%\\x")},
    {"binary with zero and canary bytes", REG_BINARY, {0x00, 0xCC, 0xFF, 0x00, 0x7F}},
    {"empty binary", REG_BINARY, {}},
    {"dword", REG_DWORD, dwordData(0x409)},
    {"big-endian dword", REG_DWORD_BIG_ENDIAN, {0x00, 0x00, 0x04, 0x09}},
    {"dword of the wrong size", REG_DWORD, {1, 2}},
    {"multi-string", REG_MULTI_SZ, multiStringData({u"COM0", u"COM2"})},
    {"empty multi-string", REG_MULTI_SZ, {0, 0}},
    {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"none", REG_NONE, {}},
    {"a type the platform does not name", 0x12345678u, {42}},
    {"4 KB", REG_BINARY, std::vector<BYTE>(4096, 0x5A)},
};

TEST_F(ValuesTest, EveryTypeComesBackWithItsExactBytes) {
    // Must hold the largest row with the 7 spare bytes: 4096 + 7 = 4103.
    constexpr std::size_t room = 4200;
    for (const auto& v : typedValues) {
        SCOPED_TRACE(v.label);
        // Every row reuses the same name, so each write also replaces a value of another type or
        // size.
        setBytes(key, u"value", v.type, v.data);
        const auto size = static_cast<DWORD>(v.data.size());

        // Size query: no buffer.
        DWORD type = 0xCCCCCCCC, bytes = 0xCCCCCCCC;
        ASSERT_EQ(RegQueryValueExW(key, u"value", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(bytes, size);

        // A buffer of exactly the size, then a larger one: nothing written past the value.
        for (DWORD given : {size, size + 7}) {
            CanaryBytes<room> buffer;
            type = 0;
            // Set again for each call, because the call overwrites the room given with the size of
            // the value.
            bytes = given;
            ASSERT_EQ(RegQueryValueExW(key, u"value", nullptr, &type, buffer.data(), &bytes),
                      ERROR_SUCCESS);
            EXPECT_EQ(type, v.type);
            EXPECT_EQ(bytes, size);
            EXPECT_EQ(std::memcmp(buffer.data(), v.data.data(), size), 0);
            // With the exact size this covers the rest of the canary buffer, beyond what the call
            // was told about. With 7 more it also covers room the call was allowed to use but had
            // no need of.
            EXPECT_TRUE(buffer.untouchedFrom(size));
        }

        // One byte short: ERROR_MORE_DATA with the size needed, the type, and no byte written.
        if (size > 0) {
            CanaryBytes<room> buffer;
            type = 0;
            // Only reached with a size of at least 1; for an empty value the subtraction would
            // wrap to 0xFFFFFFFF and announce a huge buffer.
            bytes = size - 1;
            EXPECT_EQ(RegQueryValueExW(key, u"value", nullptr, &type, buffer.data(), &bytes),
                      ERROR_MORE_DATA);
            EXPECT_EQ(bytes, size);
            EXPECT_EQ(type, v.type);
            EXPECT_TRUE(buffer.untouchedFrom(0));
        }
    }
}

TEST_F(ValuesTest, OutputsAreOptional) {
    setBytes(key, u"v", REG_DWORD, dwordData(5));
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
        << "asks only whether it exists";
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    DWORD number = 0, bytes = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 5u);
}

TEST_F(ValuesTest, MissingValuesAndRefusedArguments) {
    setBytes(key, u"present", REG_DWORD, dwordData(1));
    // Recognisable starting values, so that the checks below can tell an output left alone from
    // one that was set.
    DWORD type = 0xCCCCCCCC, bytes = 4, reserved = 0;
    BYTE data[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    EXPECT_EQ(RegQueryValueExW(key, u"absent", nullptr, &type, data, &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(type, 0xCCCCCCCCu);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(data[0], 0xCC);
    // A name of 300 characters is over the limit of 255, yet a query only reports it as missing.
    // Writing under such a name is refused as an invalid parameter, as ValueNameLimit shows.
    EXPECT_EQ(RegQueryValueExW(key, repeated(u'n', 300).c_str(), nullptr, &type, data, &bytes),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, u"present", nullptr, &type, data, nullptr), ERROR_INVALID_PARAMETER)
        << "a buffer without its size";
    EXPECT_EQ(RegQueryValueExW(key, u"present", &reserved, &type, data, &bytes), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER)
        << "a size without data";
    EXPECT_EQ(RegDeleteValueW(key, u"absent"), ERROR_FILE_NOT_FOUND);
    // The refused write of "v" must not have left a value behind.
    EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{u"present"}));
}

// The counterpart of the refused null pointer with size 3: null is accepted when there is nothing
// to copy.
TEST_F(ValuesTest, NullDataWithZeroSizeIsAnEmptyValue) {
    ASSERT_EQ(RegSetValueExW(key, u"empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // Starts away from 0, so that the size of 0 checked below must have been set by the call.
    DWORD type = 0, bytes = 99;
    BYTE data[1] = {0xCC};
    EXPECT_EQ(RegQueryValueExW(key, u"empty", nullptr, &type, data, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(data[0], 0xCC);
}

TEST_F(ValuesTest, ValueNameLimit) {
    const auto longest = repeated(u'v', MAX_VALUE_NAME_CHARS);
    // One character over the limit, so the pair tests both sides of it: 255 is stored, 256 is
    // refused and adds no value.
    const auto tooLong = repeated(u'v', MAX_VALUE_NAME_CHARS + 1);
    const BYTE one = 1;
    EXPECT_EQ(MAX_VALUE_NAME_CHARS, 255);
    EXPECT_EQ(RegSetValueExW(key, longest.c_str(), 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, tooLong.c_str(), 0, REG_BINARY, &one, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{longest}));
}

TEST_F(ValuesTest, NullAndEmptyNameAreBothTheDefaultValue) {
    setBytes(key, nullptr, REG_SZ, stringData(u"default"));
    DWORD bytes = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, stringData(u"default").size());
    // Written through null before and through the empty name now, so a second entry in the list
    // would mean that the two were kept apart.
    setBytes(key, u"", REG_SZ, stringData(u"again"));
    EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{u""})) << "one default value";
    EXPECT_EQ(registry().value(HKEY_LOCAL_MACHINE, u"Values", u"")->data, stringData(u"again"));
    EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

// Writing PORT finds the value named Port. Its type and data change, but the list still shows the
// first spelling, between First and Last.
TEST_F(ValuesTest, RewritingChangesTypeAndBytesButKeepsNameAndPlace) {
    setBytes(key, u"First", REG_SZ, stringData(u"COM5:"));
    setBytes(key, u"Port", REG_SZ, stringData(u"COM5:"));
    setBytes(key, u"Last", REG_DWORD, dwordData(1));
    setBytes(key, u"PORT", REG_BINARY, {9});
    EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{u"First", u"Port", u"Last"}));
    const auto stored = registry().value(HKEY_LOCAL_MACHINE, u"Values", u"port");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, (emu::registry::StoredValue{REG_BINARY, {9}}));
}

TEST_F(ValuesTest, DeletedValueIsGoneAndLaterOnesMoveUp) {
    for (auto name : {u"a", u"b", u"c"}) setBytes(key, name, REG_DWORD, dwordData(1));
    EXPECT_EQ(RegDeleteValueW(key, u"B"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"b", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // The second delete finds nothing, although the first was asked for under another spelling.
    EXPECT_EQ(RegDeleteValueW(key, u"b"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{u"a", u"c"}));
    setBytes(key, u"b", REG_DWORD, dwordData(2));
    EXPECT_EQ(valueNames(key), (std::vector<std::u16string>{u"a", u"c", u"b"}))
        << "written again, it is a new value at the end";
}

}  // namespace
}  // namespace pelmora::testing

namespace pelmora::testing {
namespace {

// The failure is set for PortHandle and must also strike a write to porthandle, because value
// names ignore case.
TEST_F(ValuesTest, WriteFailureSetByATestWritesNothingUntilTakenAway) {
    const DWORD one = 1;
    registry().failValueWrites(u"PortHandle", ERROR_CANTWRITE);
    EXPECT_EQ(RegSetValueExW(key, u"porthandle", 0, REG_DWORD, (const BYTE*)&one, 4),
              ERROR_CANTWRITE);
    EXPECT_EQ(RegSetValueExW(key, u"Port", 0, REG_DWORD, (const BYTE*)&one, 4), ERROR_SUCCESS)
        << "other values are written as usual";
    // The refused write left no entry, not even an empty one.
    EXPECT_EQ(valueNames(key), std::vector<std::u16string>{u"Port"});
    // Setting ERROR_SUCCESS for the name takes the failure away again, and the same write then
    // goes through.
    registry().failValueWrites(u"PortHandle", ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"PortHandle", 0, REG_DWORD, (const BYTE*)&one, 4),
              ERROR_SUCCESS);
}

}  // namespace
}  // namespace pelmora::testing
