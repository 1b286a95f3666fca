// Enumerating subkeys and values by index, and describing a key.
#include <cstring>

#include "registry_fixture.h"

namespace pelmora::testing {
namespace {

using emu::registry::dwordData;
using emu::registry::stringData;

using EnumerationTest = RegistryTest;

// The index is a position in creation order, and a delete closes the gap it leaves. A caller that
// deletes while walking must therefore keep its index, or it skips the key that moved down.
TEST_F(EnumerationTest, SubkeysComeInCreationOrderAndShiftDownAfterADelete) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, u"Order");
    // These names are out of order both by code unit and without regard to case, so a sorted store
    // could not return this sequence by chance. The handles are closed at once because the keys
    // outlive them.
    for (auto name : {u"Zulu", u"alpha", u"Mike", u"bravo"}) RegCloseKey(create(parent, name));
    EXPECT_EQ(subkeyNames(parent), (std::vector<std::u16string>{u"Zulu", u"alpha", u"Mike", u"bravo"}));

    // Deleting the key at index 1 while enumerating: the next key is now at index 1.
    ASSERT_EQ(RegDeleteKeyW(parent, u"alpha"), ERROR_SUCCESS);
    WCHAR name[50];
    DWORD chars = 50;
    ASSERT_EQ(RegEnumKeyExW(parent, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"Mike");
    // The count is input and output at once: the successful call above left 4 in it, the length of
    // "Mike".
    chars = 50;
    // Three keys remain at indexes 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(RegEnumKeyExW(parent, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    // The name matches the deleted "alpha" except for case. It must come last and in its new
    // spelling, so the delete left neither the old position nor the old name behind.
    RegCloseKey(create(parent, u"ALPHA"));
    EXPECT_EQ(subkeyNames(parent), (std::vector<std::u16string>{u"Zulu", u"Mike", u"bravo", u"ALPHA"}));
    RegCloseKey(parent);
}

// "Twelve-chars" has 12 characters and needs 13 with its terminator, so sizes 12 and 13 lie on
// either side of the limit.
TEST_F(EnumerationTest, NameBufferSizes) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, u"Sizes");
    RegCloseKey(create(parent, u"Twelve-chars"));
    struct Case {
        DWORD given;
        LONG result;
        // On success the count comes back without the terminator: 13 goes in, 12 comes out. The
        // rows with 1 and 0 show that a failed call does not report the needed size; the row with
        // 12 could not tell the two apart.
        DWORD countAfter;
    };
    // The size counts the terminator; a name that does not fit leaves buffer and count as given.
    const Case cases[] = {
        {13, ERROR_SUCCESS, 12}, {50, ERROR_SUCCESS, 12}, {12, ERROR_MORE_DATA, 12},
        {1, ERROR_MORE_DATA, 1}, {0, ERROR_MORE_DATA, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // A new buffer for each row, so that text from a successful row cannot disturb the check
        // of the next one.
        CanaryText<64> name;
        DWORD chars = c.given;
        EXPECT_EQ(RegEnumKeyExW(parent, 0, name.data(), &chars, nullptr, nullptr, nullptr, nullptr),
                  c.result);
        EXPECT_EQ(chars, c.countAfter);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(std::u16string(name.data()), u"Twelve-chars");
            // The offset is in bytes: 12 characters and a terminator may be written, nothing
            // behind them.
            EXPECT_TRUE(name.untouchedFrom(13 * sizeof(WCHAR)));
        } else {
            EXPECT_TRUE(name.untouchedFrom(0));
        }
    }
    WCHAR name[50];
    DWORD chars = 50, reserved = 0;
    // Each of these three calls breaks a single rule: no name buffer, no count, a reserved pointer
    // that is not null. The count of 50 would be ample, so size cannot be the cause.
    EXPECT_EQ(RegEnumKeyExW(parent, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &chars, &reserved, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(parent);
}

// A reader with a 50-character buffer resets the count before each call and skips a name that
// does not fit: the keys after it are still reached.
TEST_F(EnumerationTest, ALongNameDoesNotHideTheKeysAfterIt) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, u"Container");
    // The middle name needs 51 characters with its terminator, one more than the reader's buffer.
    // The outer two have 15 each and fit.
    const std::u16string names[] = {u"0012ab34cd56(1)", repeated(u'x', 50), u"0012ab34cd56(3)"};
    for (const auto& name : names) RegCloseKey(create(parent, name));
    std::vector<std::u16string> seen;
    DWORD index = 0;
    LONG result;
    do {
        WCHAR name[50];
        // Without this reset the 15 left by the first name would stay through the failed second
        // call, and the third name, which needs 16, would be lost too.
        DWORD chars = 50;
        // The index moves on after ERROR_MORE_DATA as well; otherwise the loop would ask for the
        // long name forever.
        result = RegEnumKeyExW(parent, index++, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_SUCCESS) seen.emplace_back(name, chars);
    } while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA);
    // The loop also stops at an unexpected error, so the reason for stopping has to be checked.
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(seen, (std::vector<std::u16string>{names[0], names[2]}));
    RegCloseKey(parent);
}

TEST_F(EnumerationTest, ClassAndLastWriteTime) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, u"Classes");
    HKEY child = nullptr;
    // A writable array, because the class parameter is a pointer to non-const characters.
    WCHAR className[] = u"Serial";
    ASSERT_EQ(RegCreateKeyExW(parent, u"Typed", 0, className, 0, 0, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);

    CanaryText<16> name, keyClass;
    DWORD chars = 16, classChars = 16;
    FILETIME written{};
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name.data(), &chars, nullptr, keyClass.data(), &classChars,
                            &written),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(keyClass.data()), u"Serial");
    // The class length follows the rule for names: 6 for "Serial" without its terminator, while 7
    // characters are written.
    EXPECT_EQ(classChars, 6u);
    EXPECT_TRUE(keyClass.untouchedFrom(7 * sizeof(WCHAR)));
    // Later than 2020-01-01 (FILETIME 132223104000000000).
    const auto ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    EXPECT_GT(ticks, 132223104000000000ull);

    chars = 16;
    // Room for the six letters but not for the terminator. The name has room again, so the class
    // alone causes the failure.
    classChars = 6;
    CanaryText<16> shortClass;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name.data(), &chars, nullptr, shortClass.data(), &classChars,
                            nullptr),
              ERROR_MORE_DATA);
    EXPECT_TRUE(shortClass.untouchedFrom(0));
    chars = 16;
    // A class buffer without a count is refused, since its size would be unknown.
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name.data(), &chars, nullptr, shortClass.data(), nullptr,
                            nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(parent);
}

TEST_F(EnumerationTest, ValuesComeInCreationOrderWithNameTypeAndData) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Enum");
    setBytes(key, u"Port", REG_SZ, stringData(u"COM5:"));
    setBytes(key, u"ServerChannel", REG_DWORD, dwordData(3));
    // A null name sets the key's unnamed value. It enumerates with an empty name and takes index 2
    // by its creation, with no special place at the front.
    setBytes(key, nullptr, REG_BINARY, {7});

    struct Expected {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const Expected expected[] = {{u"Port", REG_SZ, stringData(u"COM5:")},
                                 {u"ServerChannel", REG_DWORD, dwordData(3)},
                                 {u"", REG_BINARY, {7}}};
    for (DWORD index = 0; index < 3; ++index) {
        CanaryText<32> name;
        CanaryBytes<32> data;
        DWORD chars = 32, type = 0, bytes = 32;
        ASSERT_EQ(RegEnumValueW(key, index, name.data(), &chars, nullptr, &type, data.data(), &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name.data(), chars), expected[index].name);
        // For "Port" the count is 4, so the terminator is the fifth character and the check starts
        // at byte 10. For the unnamed value only the terminator is written.
        EXPECT_TRUE(name.untouchedFrom((chars + 1) * sizeof(WCHAR)));
        EXPECT_EQ(type, expected[index].type);
        EXPECT_EQ(std::vector<BYTE>(data.data(), data.data() + bytes), expected[index].data);
        EXPECT_TRUE(data.untouchedFrom(bytes));
    }
    WCHAR name[8];
    DWORD chars = 8;
    // Eight characters would hold a short name, so the result comes from the index alone.
    EXPECT_EQ(RegEnumValueW(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(EnumerationTest, ValueBuffersThatAreTooSmall) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Small");
    setBytes(key, u"Port", REG_SZ, stringData(u"COM5:"));

    // The name does not fit: nothing is written, the counts stay as given.
    CanaryText<8> name;
    CanaryBytes<32> data;
    // Four characters hold "Port" but not its terminator. The odd starting type shows whether a
    // failed call writes to it.
    DWORD chars = 4, type = 0xCCCCCCCC, bytes = 32;
    EXPECT_EQ(RegEnumValueW(key, 0, name.data(), &chars, nullptr, &type, data.data(), &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(chars, 4u);
    EXPECT_EQ(bytes, 32u);
    EXPECT_EQ(type, 0xCCCCCCCCu);
    EXPECT_TRUE(name.untouchedFrom(0));
    EXPECT_TRUE(data.untouchedFrom(0));

    // The data does not fit: name and type are given, the data size needed, no data byte.
    chars = 8;
    // "COM5:" takes 6 characters with its terminator, 12 bytes, so 11 is one byte short.
    bytes = 11;
    EXPECT_EQ(RegEnumValueW(key, 0, name.data(), &chars, nullptr, &type, data.data(), &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(std::u16string(name.data(), chars), u"Port");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(bytes, 12u);
    EXPECT_TRUE(data.untouchedFrom(0));

    // Only the size asked for.
    chars = 8;
    bytes = 0;
    // With no data buffer a size of 0 is a question, not a shortage: the call succeeds, where the
    // same size problem with a buffer gives ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumValueW(key, 0, name.data(), &chars, nullptr, nullptr, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 12u);

    DWORD reserved = 0;
    EXPECT_EQ(RegEnumValueW(key, 0, name.data(), &chars, &reserved, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueW(key, 0, name.data(), &chars, nullptr, nullptr, data.data(), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValueW(key, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(EnumerationTest, QueryInfoKeyCountsAndLongestNames) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Info");
    RegCloseKey(create(key, u"Short"));
    RegCloseKey(create(key, u"Much-longer"));
    // The value with the longest data has the shortest name, so the two maxima must be found
    // separately and not taken from one value.
    setBytes(key, u"v", REG_BINARY, std::vector<BYTE>(100, 1));
    setBytes(key, u"LongestName", REG_DWORD, dwordData(1));

    // The two outputs expected to be 0 start at 9, so that a call that leaves them alone is
    // noticed.
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxValueName = 0, maxValueBytes = 0,
          security = 9;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &maxClass, &values,
                               &maxValueName, &maxValueBytes, &security, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // Name maxima are in characters without a terminator, 11 for "Much-longer"; the data maximum
    // below is in bytes.
    EXPECT_EQ(maxSubKey, 11u);
    EXPECT_EQ(maxClass, 0u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxValueName, 11u);
    EXPECT_EQ(maxValueBytes, 100u);
    EXPECT_EQ(security, 0u);
    EXPECT_NE(written.dwHighDateTime, 0u);

    // Deleting the holders of both maxima must bring them down, to 5 for "Short" and to 4 for the
    // DWORD. They describe what the key holds now, not the largest it ever held.
    ASSERT_EQ(RegDeleteKeyW(key, u"Much-longer"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, u"v"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                               nullptr, &maxValueBytes, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(maxSubKey, 5u);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(maxValueBytes, 4u);

    // An empty key, and every output left out.
    HKEY empty = create(key, u"Short");
    ASSERT_EQ(RegQueryInfoKeyW(empty, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                               &maxValueName, &maxValueBytes, nullptr, nullptr),
              ERROR_SUCCESS);
    // The variables still hold nonzero results of the earlier queries, among them 11 for the
    // longest value name, so a zero sum shows that the call wrote the zeros.
    EXPECT_EQ(subKeys + maxSubKey + values + maxValueName + maxValueBytes, 0u);
    EXPECT_EQ(RegQueryInfoKeyW(empty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(empty);
    RegCloseKey(key);
}

TEST_F(EnumerationTest, QueryInfoKeyClass) {
    HKEY key = nullptr;
    WCHAR className[] = u"Port";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Classy", 0, className, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    CanaryText<8> buffer;
    DWORD chars = 8;
    ASSERT_EQ(RegQueryInfoKeyW(key, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer.data()), u"Port");
    EXPECT_EQ(chars, 4u);
    EXPECT_TRUE(buffer.untouchedFrom(5 * sizeof(WCHAR)));

    CanaryText<8> tooSmall;
    // Four characters hold "Port" without its terminator, which counts as too small when a buffer
    // is given.
    chars = 4;
    EXPECT_EQ(RegQueryInfoKeyW(key, tooSmall.data(), &chars, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_TRUE(tooSmall.untouchedFrom(0));
    chars = 0;
    // The same short count without a buffer is a length query and succeeds.
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, &chars, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(chars, 4u) << "the length alone";
    RegCloseKey(key);
}

}  // namespace
}  // namespace pelmora::testing
