/*
 * Checks the conversions between a Bluetooth address as a number, its key text of twelve hex
 * digits, its colon text and the binding key names that add a channel in brackets. The number
 * becomes key text first, and both the colon text and the key name are built from that text. Two
 * separate parse rules lead from a key name back to the number and must agree. A prefix comparison
 * tells whether a key name belongs to a given address. The tests share no state and use local
 * buffers.
 */
#include "common/address_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/store_paths.h"

namespace {

// Used only for trace messages, where the names are plain ASCII.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

struct AddressCase {
    BT_ADDR address;
    const char16_t* key;
    const char16_t* text;
};

// Short addresses are padded with leading zeros, so abcdef becomes 000000abcdef, and the digits
// are written in lower case.
TEST(AddressForms, KeyTextAndColonText) {
    const AddressCase cases[] = {
        {0x0012ab34cd56ull, u"0012ab34cd56", u"00:12:ab:34:cd:56"},
        {0x000000abcdefull, u"000000abcdef", u"00:00:00:ab:cd:ef"},
        {0x000000000000ull, u"000000000000", u"00:00:00:00:00:00"},
        {0xffffffffffffull, u"ffffffffffff", u"ff:ff:ff:ff:ff:ff"},
        // Bits above the NAP are not part of an address and do not reach the text.
        {0x77770012ab34cd56ull, u"0012ab34cd56", u"00:12:ab:34:cd:56"},
    };
    for (const auto& c : cases) {
        WCHAR key[32];
        WCHAR text[32];
        std::fill(std::begin(key), std::end(key), u'\xCCCC');
        std::fill(std::begin(text), std::end(text), u'\xCCCC');
        formatAddressKey(c.address, key);
        // Takes the key text just written, so it has to follow formatAddressKey.
        formatAddressText(key, text);
        EXPECT_EQ(std::u16string(key), c.key);
        EXPECT_EQ(std::u16string(text), c.text);
        // Twelve digits put the terminator at index 12, so index 13 is the first that must keep
        // its filling.
        EXPECT_EQ(key[ADDRESS_KEY_LENGTH + 1], u'\xCCCC') << "written past the key text";
        EXPECT_EQ(text[ADDRESS_TEXT_LENGTH + 1], u'\xCCCC') << "written past the colon text";
    }
}

TEST(AddressForms, ColonTextComesFromTheKeyTextNotTheNumber) {
    // Only the first 12 characters of the key field count, whatever follows them.
    WCHAR key[21] = u"0012AB34cd56trailing";
    WCHAR text[20];
    formatAddressText(key, text);
    // The capital AB survives, which shows that the digits are copied and not formatted again from
    // a number.
    EXPECT_EQ(std::u16string(text), u"00:12:AB:34:cd:56");
}

// The channel may have one or two digits or be 0; neither rule lets it change the address.
TEST(AddressForms, BothParseRulesGiveTheAddressBackAndIgnoreTheChannel) {
    const struct {
        const char16_t* keyName;
        BT_ADDR address;
    } cases[] = {
        {u"0012ab34cd56(12)", 0x0012ab34cd56ull}, {u"0012ab34cd56(1)", 0x0012ab34cd56ull},
        {u"000000abcdef(3)", 0x000000abcdefull},  {u"ffffffffffff(30)", 0xffffffffffffull},
        {u"0012ab34cd56(0)", 0x0012ab34cd56ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.keyName));
        EXPECT_EQ(addressFromKeyName(c.keyName), c.address);
        EXPECT_EQ(addressFromKeyNameScan(c.keyName), c.address);
    }
}

TEST(AddressForms, EveryNameTheSystemWritesRoundTripsByBothRules) {
    for (BT_ADDR address : {0x0012ab34cd56ull, 0x000000abcdefull, 0x8000000001ull,
                            0xfedcba987654ull}) {
        for (int channel : {0, 1, 12, 30}) {
            // Exactly twelve digits and the terminator, so formatAddressKey has no room to spare.
            WCHAR key[13];
            WCHAR name[BINDING_KEY_NAME_CHARS];
            formatAddressKey(address, key);
            formatBindingKeyName(key, channel, name);
            EXPECT_EQ(addressFromKeyName(name), address);
            EXPECT_EQ(addressFromKeyNameScan(name), address);
        }
    }
}

TEST(AddressForms, BindingKeyName) {
    WCHAR name[BINDING_KEY_NAME_CHARS];
    formatBindingKeyName(u"0012ab34cd56", 12, name);
    EXPECT_EQ(std::u16string(name), u"0012ab34cd56(12)");
    formatBindingKeyName(u"0012ab34cd56", 1, name);
    EXPECT_EQ(std::u16string(name), u"0012ab34cd56(1)");
    // A key field that runs on past its 12 characters still gives a 12-character prefix.
    formatBindingKeyName(u"0012ab34cd56xyz", 3, name);
    EXPECT_EQ(std::u16string(name), u"0012ab34cd56(3)");
}

// The first twelve characters decide, and the case of letters counts. A name one digit short or
// empty does not match, while the bare address without a channel does.
TEST(AddressForms, PrefixComparisonFindsEveryKeyOfOneDeviceOnly) {
    const struct {
        const char16_t* keyName;
        int matches;
    } cases[] = {
        {u"0012ab34cd56(1)", 1}, {u"0012ab34cd56(3)", 1}, {u"0012ab34cd57(1)", 0},
        {u"1012ab34cd56(1)", 0}, {u"0012AB34CD56(1)", 0}, {u"0012ab34cd5", 0},
        {u"0012ab34cd56", 1},    {u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.keyName));
        EXPECT_EQ(keyNameMatchesAddress(c.keyName, u"0012ab34cd56"), c.matches);
    }
}

}  // namespace
