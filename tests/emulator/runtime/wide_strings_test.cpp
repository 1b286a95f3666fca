/*
 * Checks the platform's wide string functions against literals whose results can be counted by
 * hand. The tests that write through the copy functions start from an array filled with a marker
 * value, so they can tell units the function wrote from units it left alone. The comparison and
 * bounded copy tests walk a table of cases, and the searches compare returned pointers with
 * offsets into the source text. No test depends on another, as each one builds its own buffers.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/wide_runtime.h"
#include "support/readable.h"

namespace {

// Stands for "not written". It must differ from zero and from the units of the test strings, or a
// stray write could pass as an untouched unit.
constexpr WCHAR canary = 0xCCCC;

// The array's elements have no defined value until fill sets them, so the fill has to come before
// any read.
template <size_t N>
std::array<WCHAR, N> canaryBuffer() {
    std::array<WCHAR, N> buffer;
    buffer.fill(canary);
    return buffer;
}

TEST(WideStrings, LengthCountsCodeUnitsUpToTheTerminator) {
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"COM5:"), 5u);
    EXPECT_EQ(wcslen(u"\U0001F600x"), 3u);  // a surrogate pair is two units
    // The array goes on after its first zero, so a count of 2 shows that the length comes from the
    // terminator and not from the array's size of 5.
    const WCHAR embedded[] = {u'a', u'b', 0, u'c', 0};
    EXPECT_EQ(wcslen(embedded), 2u);
}

TEST(WideStrings, CopyAndConcatenateWriteExactlyOneTerminator) {
    auto buffer = canaryBuffer<12>();
    EXPECT_EQ(wcscpy(buffer.data(), u"Port"), buffer.data());
    EXPECT_EQ(wcscat(buffer.data(), u" 5:"), buffer.data());
    EXPECT_EQ(std::u16string(buffer.data()), u"Port 5:");
    // "Port" takes indexes 0 to 3 and " 5:" takes 4 to 6, so the terminator belongs at 7 and the
    // marker must survive from 8 to 11.
    EXPECT_EQ(buffer[7], 0);
    for (size_t i = 8; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], canary) << "index " << i;

    wcscpy(buffer.data(), u"");
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], u'o');  // nothing after the terminator is touched
    wcscat(buffer.data(), u"");
    EXPECT_EQ(buffer[0], 0);
}

TEST(WideStrings, BoundedCopyPadsWithZerosAndLeavesNoTerminatorWhenFull) {
    struct Case {
        const WCHAR* source;
        size_t count;
        // Built with an explicit length where it holds zeros, since a plain literal would end at
        // the first one.
        std::u16string written;  // exactly `count` units
    };
    const Case cases[] = {
        {u"ab", 5, std::u16string(u"ab\0\0\0", 5)},
        {u"abc", 3, u"abc"},
        {u"abcdef", 4, u"abcd"},
        {u"", 3, std::u16string(3, u'\0')},
        {u"abc", 0, u""},
    };
    for (const auto& c : cases) {
        auto buffer = canaryBuffer<8>();
        EXPECT_EQ(wcsncpy(buffer.data(), c.source, c.count), buffer.data());
        // Compares `count` units rather than reading up to a terminator: a full copy such as
        // "abcd" with count 4 has none.
        EXPECT_EQ(std::u16string(buffer.data(), c.count), c.written)
            << pelmora::testing::readable(c.source) << " count " << c.count;
        for (size_t i = c.count; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], canary) << "index " << i;
    }
}

TEST(WideStrings, ComparisonsGiveMinusOneZeroOrOne) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        // 99 is longer than the strings it is used with, so those bounded comparisons end at a
        // terminator. Small counts cut before or at the difference: "abd" and "abc" are equal over
        // 2 units.
        size_t count;
        int exact, exactBounded, caseBlind, caseBlindBounded;
    };
    const Case cases[] = {
        {u"COM5:", u"COM5:", 99, 0, 0, 0, 0},
        {u"abc", u"abd", 99, -1, -1, -1, -1},
        {u"abd", u"abc", 2, 1, 0, 1, 0},
        {u"ab", u"abc", 99, -1, -1, -1, -1},       // a prefix is smaller
        {u"abc", u"ab", 2, 1, 0, 1, 0},
        {u"Serial", u"sERIAL", 99, -1, -1, 0, 0},
        {u"PORT", u"pork", 3, -1, -1, 1, 0},
        // Lower-case folding: 'A' becomes 'a' (0x61), which sorts after '_' (0x5F).
        {u"A", u"_", 99, -1, -1, 1, 1},
        // Code units compare unsigned, so U+FFFF is greater than 'a'.
        {u"\uFFFF", u"a", 99, 1, 1, 1, 1},
        // Only A-Z fold; accented capitals stay distinct.
        {u"\u00C9", u"\u00E9", 99, -1, -1, -1, -1},
        {u"", u"", 0, 0, 0, 0, 0},
        {u"x", u"y", 0, -1, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(pelmora::testing::readable(c.a) + " vs " + pelmora::testing::readable(c.b));
        EXPECT_EQ(wcscmp(c.a, c.b), c.exact);
        EXPECT_EQ(wcsncmp(c.a, c.b, c.count), c.exactBounded);
        EXPECT_EQ(_wcsicmp(c.a, c.b), c.caseBlind);
        EXPECT_EQ(_wcsnicmp(c.a, c.b, c.count), c.caseBlindBounded);
    }
}

TEST(WideStrings, SearchFindsFirstOccurrenceAndTheTerminator) {
    const WCHAR* text = u"0012ab34cd56(12)";
    EXPECT_EQ(wcschr(text, u'('), text + 12);
    EXPECT_EQ(wcschr(text, u'1'), text + 2);
    EXPECT_EQ(wcschr(text, u'z'), nullptr);
    EXPECT_EQ(wcschr(text, u'\0'), text + 16);

    // An array rather than a literal, because the test writes through the pointer that wcschr
    // returns.
    WCHAR writable[] = u"a:b";
    WCHAR* colon = wcschr(writable, u':');
    ASSERT_NE(colon, nullptr);
    *colon = u'-';
    EXPECT_EQ(std::u16string(writable), u"a-b");

    EXPECT_EQ(wcsstr(text, u"12"), text + 2);
    EXPECT_EQ(wcsstr(text, u"(12)"), text + 12);
    EXPECT_EQ(wcsstr(text, u"(12))"), nullptr);  // runs past the end
    EXPECT_EQ(wcsstr(text, u""), text);
    EXPECT_EQ(wcsstr(u"", u"a"), nullptr);
    // The match begun at index 0 fails at its third unit, 'a' against 'b'. The search has to
    // restart at index 1, not after the units already compared.
    const WCHAR* overlapping = u"aaab";
    EXPECT_EQ(wcsstr(overlapping, u"aab"), overlapping + 1);
}

}  // namespace
