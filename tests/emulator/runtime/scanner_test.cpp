#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/wide_runtime.h"
#include "support/readable.h"

using pelmora::testing::readable;

namespace {

constexpr uint64_t canary = 0xCCCCCCCCCCCCCCCCull;
constexpr WCHAR wideCanary = 0xCCCC;

// One numeric conversion into a 64-bit slot filled with a canary: the slot afterwards shows
// both the value and how many bytes were stored.
struct IntegerCase {
    const WCHAR* input;
    const WCHAR* format;
    int result;
    uint64_t slot;
};

constexpr uint64_t low32(uint64_t value) { return (canary & ~0xFFFFFFFFull) | (value & 0xFFFFFFFFull); }
constexpr uint64_t low16(uint64_t value) { return (canary & ~0xFFFFull) | (value & 0xFFFFull); }

TEST(Scanner, TableOfIntegers) {
    const IntegerCase cases[] = {
        {u"ab34cd56", u"%x", 1, low32(0xab34cd56)},
        {u"AB34CD56", u"%X", 1, low32(0xab34cd56)},
        {u"0x1F", u"%x", 1, low32(0x1f)},
        {u"0xg", u"%x", 1, low32(0)},  // "0x" without digits reads as 0
        {u"123456789", u"%x", 1, low32(0x23456789)},  // too long: keeps the low bits
        {u"0012ab34cd56", u"%I64x", 1, 0x0012ab34cd56ull},
        {u"1ffffffffffffffff", u"%I64x", 1, UINT64_MAX},  // wraps, does not saturate
        {u"12345", u"%3x", 1, low32(0x123)},
        {u"42", u"%d", 1, low32(42)},
        {u"  \t\n-42", u"%d", 1, low32(uint32_t(-42))},
        {u"+7", u"%d", 1, low32(7)},
        {u"99999999999", u"%d", 1, low32(99999999999ull)},
        {u"-9223372036854775808", u"%I64d", 1, 0x8000000000000000ull},
        {u"18446744073709551615", u"%I64u", 1, UINT64_MAX},
        {u"-1", u"%u", 1, low32(0xFFFFFFFF)},
        {u"4294967295", u"%lu", 1, low32(0xFFFFFFFF)},  // l is 32 bits
        {u"123456", u"%3d", 1, low32(123)},
        {u"-123", u"%2d", 1, low32(uint32_t(-1))},  // the sign counts towards the width
        {u"70000", u"%hd", 1, low16(70000)},
        {u"0x1f", u"%i", 1, low32(0x1f)},
        {u"017", u"%i", 1, low32(15)},
        {u"-017", u"%i", 1, low32(uint32_t(-15))},
        {u"19", u"%i", 1, low32(19)},
        {u"089", u"%i", 1, low32(0)},  // octal stops at 8
        {u"17", u"%o", 1, low32(15)},
        {u"abc", u"%d", 0, canary},
        {u"g1", u"%x", 0, canary},
        {u"-", u"%d", -1, canary},
        {u"- 1", u"%d", 0, canary},
        {u"", u"%d", -1, canary},
        {u"   ", u"%x", -1, canary},
        {u"12", u"%*d", 0, canary},  // suppressed: nothing assigned, no argument taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readable(c.input) + " with " + readable(c.format));
        uint64_t slot = canary;
        EXPECT_EQ(swscanf(c.input, c.format, &slot), c.result);
        EXPECT_EQ(slot, c.slot) << std::hex << slot;
    }
}

// The count assigned, -1 only when input ends before the first conversion.
struct ResultCase {
    const WCHAR* input;
    const WCHAR* format;
    int result;
    uint64_t first, second;
};

TEST(Scanner, TableOfResultsWithLiteralsAndWhiteSpace) {
    const ResultCase cases[] = {
        {u"0012ab34cd56(12)", u"%I64x(%d)", 2, 0x0012ab34cd56ull, low32(12)},
        {u"0012ab34cd56(", u"%I64x(%d)", 1, 0x0012ab34cd56ull, canary},
        {u"0012ab34cd56", u"%I64x(%d)", 1, 0x0012ab34cd56ull, canary},
        {u"0012ab34cd56[12]", u"%I64x(%d)", 1, 0x0012ab34cd56ull, canary},
        {u"zz(12)", u"%I64x(%d)", 0, canary, canary},
        {u"1 2", u"%d%d", 2, low32(1), low32(2)},
        {u"1\t\r\n 2", u"%d %d", 2, low32(1), low32(2)},
        {u"1,2", u"%d , %d", 2, low32(1), low32(2)},  // zero white space matches too
        {u"1 ,  2", u"%d , %d", 2, low32(1), low32(2)},
        {u"1 2", u"%d,%d", 1, low32(1), canary},
        {u"x=5", u"x=%d", 1, low32(5), canary},
        {u"x", u"x=%d", -1, canary, canary},  // input ends inside the literal
        {u"y=5", u"x=%d", 0, canary, canary},
        {u"  ", u" x%d", -1, canary, canary},
        {u"5", u"%*d%d", 0, canary, canary},  // a conversion was made, so not -1
        {u"5 6", u"%*d%d", 1, low32(6), canary},
        {u"50%", u"%d%%", 1, low32(50), canary},
        {u"50 %7", u"%d%%%d", 2, low32(50), low32(7)},
        {u"50x", u"%d%%", 1, low32(50), canary},
        {u"7", u"%d ", 1, low32(7), canary},
        {u"7", u"%d%y", 1, low32(7), canary},  // an unknown conversion stops the scan
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readable(c.input) + " with " + readable(c.format));
        uint64_t first = canary, second = canary;
        EXPECT_EQ(swscanf(c.input, c.format, &first, &second), c.result);
        EXPECT_EQ(first, c.first) << std::hex << first;
        EXPECT_EQ(second, c.second) << std::hex << second;
    }
}

template <size_t N>
std::array<WCHAR, N> canaryText() {
    std::array<WCHAR, N> text;
    text.fill(wideCanary);
    return text;
}

// What a text conversion stored: the units up to and including its terminator, or exactly
// `units` units when it stores none; everything after must still be the canary.
template <size_t N>
void expectStored(const std::array<WCHAR, N>& text, std::u16string_view stored) {
    EXPECT_EQ(readable(std::u16string_view(text.data(), stored.size())), readable(stored));
    for (size_t i = stored.size(); i < N; ++i) ASSERT_EQ(text[i], wideCanary) << "written at " << i;
}

TEST(Scanner, StringsStopAtWhiteSpaceAndHonourTheWidth) {
    struct Case {
        const WCHAR* input;
        const WCHAR* format;
        int result;
        std::u16string stored;
    };
    const Case cases[] = {
        {u"  COM5: rest", u"%s", 1, std::u16string(u"COM5:\0", 6)},
        {u"Serial\tPort", u"%s", 1, std::u16string(u"Serial\0", 7)},
        {u"abcdefgh", u"%3s", 1, std::u16string(u"abc\0", 4)},
        {u"\u00E9\U0001F600", u"%s", 1, std::u16string(u"\u00E9\U0001F600\0", 4)},
        {u"", u"%s", -1, u""},
        {u"  ", u"%s", -1, u""},
        {u"ab", u"%c", 1, u"a"},  // %c stores no terminator
        {u" ab", u"%c", 1, u" "},  // nor skips white space
        {u"abcd", u"%3c", 1, u"abc"},
        {u"ab", u"%3c", 1, u"ab"},  // input ends: what there is
        {u"", u"%c", -1, u""},
        {u"abc123", u"%[a-z]", 1, std::u16string(u"abc\0", 4)},
        {u"abc123", u"%[^0-9]", 1, std::u16string(u"abc\0", 4)},
        {u"]]x", u"%[]]", 1, std::u16string(u"]]\0", 3)},
        {u"a-b-c", u"%[-ab]", 1, std::u16string(u"a-b-\0", 5)},
        {u"zyx", u"%[z-x]", 1, std::u16string(u"zyx\0", 4)},  // a reversed range still counts
        {u"aaaa", u"%2[a]", 1, std::u16string(u"aa\0", 3)},
        {u" abc", u"%[a-z]", 0, u""},  // no white space skipping before a set
        {u"123", u"%[a-z]", 0, u""},
        {u"abc", u"%[a-z", 0, u""},  // an unclosed set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readable(c.input) + " with " + readable(c.format));
        auto text = canaryText<12>();
        EXPECT_EQ(swscanf(c.input, c.format, text.data()), c.result);
        expectStored(text, c.stored);
    }
}

TEST(Scanner, MixedFieldsAndPositions) {
    auto name = canaryText<16>();
    uint32_t channel = 0xCCCCCCCC;
    int consumed = -7, atEnd = -7;
    EXPECT_EQ(swscanf(u"Name: GPS-1 (3) tail", u"Name: %s (%u)%n tail%n", name.data(), &channel,
                      &consumed, &atEnd),
                  2);  // %n is not counted
    expectStored(name, std::u16string(u"GPS-1\0", 6));
    EXPECT_EQ(channel, 3u);
    EXPECT_EQ(consumed, 15);
    EXPECT_EQ(atEnd, 20);

    int value = 0;
    EXPECT_EQ(swscanf(u"abc 9", u"%*s %d", &value), 1);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(swscanf(u"abc 9", u"%*[a-c]%n", &value), 0);
    EXPECT_EQ(value, 3);

    char narrow[8];
    std::fill(std::begin(narrow), std::end(narrow), '\x55');
    EXPECT_EQ(swscanf(u"Caf\u00E9 x", u"%hs", narrow), 1);
    EXPECT_EQ(std::string(narrow), "Caf\xE9");  // Windows-1252
    EXPECT_EQ(narrow[5], '\x55');
}

int callVscanf(const WCHAR* input, const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = vswscanf(input, format, arguments);
    va_end(arguments);
    return result;
}

TEST(Scanner, ListFormAndMissingInput) {
    uint32_t nap = 0, sap = 0;
    EXPECT_EQ(callVscanf(u"0012 ab34cd56", u"%x %x", &nap, &sap), 2);
    EXPECT_EQ(nap, 0x12u);
    EXPECT_EQ(sap, 0xab34cd56u);
    EXPECT_EQ(swscanf(nullptr, u"%x", &nap), -1);
    EXPECT_EQ(swscanf(u"1", nullptr), -1);
    EXPECT_EQ(swscanf(u"1", u""), 0);
}

}  // namespace
