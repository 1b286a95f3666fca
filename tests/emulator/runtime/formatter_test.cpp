/*
 * Checks the text, return values and write limits of the wsprintfW family. A table pairs each
 * format with its expected text and a stored call, and one test runs every row on a canary-filled
 * buffer. The other tests cover the pointer width, the 1024-unit limit, the va_list form, the
 * bounded _snwprintf with its missing terminator, and narrow text under another page. Formats that
 * take narrow text read it in the current ANSI page, so those table rows need 1252 in force.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/text/code_pages.h"
#include "platform/wide_runtime.h"
#include "support/readable.h"

using pelmora::testing::readable;

namespace {

constexpr WCHAR canary = 0xCCCC;
constexpr size_t bufferSize = 1100;  // more than wsprintfW may ever write

struct FormatCase {
    std::u16string format;
    std::u16string expected;
    // Hides the argument types, which differ from row to row, so that all rows fit in one vector.
    // The format is passed in again at the call, together with the buffer.
    std::function<int(WCHAR*, const WCHAR*)> call;
};

// The arguments are captured by value, but an array or literal arrives as a pointer, so its text
// must outlive the table. Their types matter too, as nothing converts them on the way into the
// variadic call: %I64x needs a uint64_t, not an int.
template <class... Args>
FormatCase row(std::u16string format, std::u16string expected, Args... args) {
    return {std::move(format), std::move(expected),
            [=](WCHAR* buffer, const WCHAR* f) { return wsprintfW(buffer, f, args...); }};
}

const WCHAR wideText[] = u"COM5:";
const char narrowText[] = "Caf\xE9";  // Windows-1252
const WCHAR* const nullWide = nullptr;
const char* const nullNarrow = nullptr;

std::vector<FormatCase> formatTable() {
    // With h only the low 16 bits count: 70000 - 65536 = 4464, which is 0x1170, and 0xffff read as
    // signed is -1. A zero printed with precision 0 gives no digits at all. An unknown conversion
    // drops the percent sign and keeps its letter, while a format that ends inside a conversion
    // adds nothing for it.
    return {
        // The system's own formats.
        row(u"%04x%08x", u"0012ab34cd56", 0x0012u, 0xab34cd56u),
        row(u"%04x%08x", u"00000000000a", 0u, 0xau),
        row(u"%04x", u"ffff", 0xffffu),
        row(u"%04x", u"12345", 0x12345u),  // width is a minimum
        row(u"%08X", u"AB34CD56", 0xab34cd56u),
        row(u"%d", u"-2147483648", INT32_MIN),
        row(u"%u", u"4294967295", UINT32_MAX),
        row(u"%i", u"42", 42),
        row(u"(%d)", u"(12)", 12),
        // Sizes: l is 32 bits; I64 and ll are 64; h narrows.
        row(u"%ld", u"-5", int32_t(-5)),
        row(u"%lx", u"ffffffff", 0xffffffffu),
        row(u"%I64x", u"12ab34cd56", uint64_t(0x12ab34cd56)),
        row(u"%I64d", u"-9223372036854775808", INT64_MIN),
        row(u"%I64u", u"18446744073709551615", UINT64_MAX),
        row(u"%llX", u"FEDCBA9876543210", uint64_t(0xFEDCBA9876543210)),
        row(u"%I64x|%d", u"100000000|7", uint64_t(1) << 32, 7),  // the next argument lines up
        row(u"%hd", u"-1", 0xffff),
        row(u"%hu", u"4464", 70000),
        row(u"%hx", u"1170", 70000),
        // Flags, width and precision.
        row(u"%5d|%-5d|%05d", u"   42|42   |00042", 42, 42, 42),
        row(u"%05d", u"-0042", -42),
        row(u"%+d %+d % d % d", u"+3 -3  3 -3", 3, -3, 3, -3),
        row(u"%+u", u"3", 3u),  // sign flags are for signed conversions
        row(u"%#x %#X %#o", u"0xff 0XFF 017", 255u, 255u, 15u),
        row(u"%#x", u"0", 0u),
        row(u"%#06x", u"0x00ff", 255u),
        row(u"%-#6x|", u"0xff  |", 255u),
        row(u"%.3d", u"007", 7),
        row(u"%.0d|%.0x", u"|", 0, 0u),
        row(u"%08.3d", u"     007", 7),  // a precision turns zero padding off
        row(u"%*d|%-*d|", u"   42|42   |", 5, 42, 5, 42),
        row(u"%*d|", u"42   |", -5, 42),  // negative width means left aligned
        row(u"%.*d", u"0042", 4, 42),
        row(u"%.*d", u"42", -1, 42),  // negative precision counts as none
        // Strings and characters.
        row(u"%s", u"COM5:", wideText),
        row(u"%ls|%ws", u"COM5:|COM5:", wideText, wideText),
        row(u"%hs|%S", u"Caf\u00E9|Caf\u00E9", narrowText, narrowText),
        row(u"[%8s][%-8s]", u"[   COM5:][COM5:   ]", wideText, wideText),
        row(u"[%.3s][%6.2s]", u"[COM][    CO]", wideText, wideText),
        row(u"[%.2hs]", u"[Ca]", narrowText),
        row(u"%s|%hs", u"(null)|(null)", nullWide, nullNarrow),
        row(u"%c%c", u"A\u20AC", int(u'A'), int(u'\u20AC')),
        row(u"%hc%C", u"\u00E9\u20AC", int('\xE9'), int('\x80')),
        row(u"[%3c][%-3c]", u"[  x][x  ]", int(u'x'), int(u'x')),
        row(u"%s", u"\U0001F600", u"\U0001F600"),
        // Percent and what the formatter does not know.
        row(u"100%%", u"100%"),
        row(u"%y|%f", u"y|f"),
        row(u"tail %", u"tail "),
        row(u"%-", u""),
        row(u"", u""),
    };
}

TEST(Formatter, TableOfFormats) {
    for (const auto& c : formatTable()) {
        SCOPED_TRACE(readable(c.format));
        std::vector<WCHAR> buffer(bufferSize, canary);
        const int count = c.call(buffer.data(), c.format.c_str());
        // The count leaves out the terminator, which is checked on its own below.
        EXPECT_EQ(count, int(c.expected.size()));
        EXPECT_EQ(readable(std::u16string(buffer.data(), c.expected.size())), readable(c.expected));
        EXPECT_EQ(buffer[c.expected.size()], 0);
        // ASSERT stops at the first overwritten unit instead of reporting up to a thousand of
        // them, but it also ends the test, so later rows are not run.
        for (size_t i = c.expected.size() + 1; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], canary) << "written past the terminator at " << i;
    }
}

TEST(Formatter, PointerIsUpperCaseHexOfThePointerWidth) {
    std::vector<WCHAR> buffer(64, canary);
    const auto* pointer = reinterpret_cast<const void*>(uintptr_t(0xABCDEF));
    const int count = wsprintfW(buffer.data(), u"%p", pointer);
    // The value has 6 hex digits and the rest is zero padding: 10 zeros for an 8-byte pointer, 2
    // for a 4-byte one.
    const std::u16string expected =
        std::u16string(2 * sizeof(void*) - 6, u'0') + u"ABCDEF";
    EXPECT_EQ(count, int(expected.size()));
    EXPECT_EQ(std::u16string(buffer.data()), expected);
}

TEST(Formatter, WsprintfStoresAtMost1024CharactersWithTheTerminator) {
    const std::u16string longText(2000, u'x');
    struct Case {
        size_t length;
        int count;
    };
    // 1023 characters are the most that fit beside the terminator. A text of 1024 loses one, and
    // the result is then the number stored, not an error or the full length.
    for (const Case c : {Case{1022, 1022}, Case{1023, 1023}, Case{1024, 1023}, Case{2000, 1023}}) {
        const std::u16string text = longText.substr(0, c.length);
        // Larger than the longest text, so output that ran past the limit would still land inside
        // the buffer and be seen.
        std::vector<WCHAR> buffer(2100, canary);
        EXPECT_EQ(wsprintfW(buffer.data(), u"%s", text.c_str()), c.count) << c.length;
        EXPECT_EQ(std::u16string(buffer.data()), text.substr(0, size_t(c.count)));
        for (size_t i = size_t(c.count) + 1; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], canary) << c.length << " wrote at " << i;
    }
}

// wvsprintfW takes a va_list, which only a variadic function can start, and va_end has to run
// before that function returns.
int callVsprintf(WCHAR* buffer, const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = wvsprintfW(buffer, format, arguments);
    va_end(arguments);
    return result;
}

TEST(Formatter, ListFormTakesTheSameArguments) {
    std::vector<WCHAR> buffer(64, canary);
    // Two letters, four characters for "(-1)" and ten hex digits make 16.
    EXPECT_EQ(callVsprintf(buffer.data(), u"%s(%d)%I64x", u"ab", -1, uint64_t(0x1234567890)), 16);
    EXPECT_EQ(std::u16string(buffer.data()), u"ab(-1)1234567890");
    EXPECT_EQ(wsprintfW(nullptr, u"x"), -1);
    EXPECT_EQ(wsprintfW(buffer.data(), nullptr), -1);
}

TEST(Formatter, BoundedFormCutsWithoutTerminatorAndSaysSo) {
    struct Case {
        size_t count;
        int result;
        std::u16string stored;  // exactly what lands in the buffer
    };
    // "COM5:" is 5 characters.
    const Case cases[] = {
        {9, 5, std::u16string(u"COM5:\0", 6)},
        {6, 5, std::u16string(u"COM5:\0", 6)},
        {5, 5, u"COM5:"},  // fills the buffer: no terminator
        {4, -1, u"COM5"},
        {1, -1, u"C"},
        {0, -1, u""},
    };
    for (const auto& c : cases) {
        std::vector<WCHAR> buffer(16, canary);
        EXPECT_EQ(_snwprintf(buffer.data(), c.count, u"COM%d:", 5), c.result) << c.count;
        EXPECT_EQ(readable(std::u16string(buffer.data(), c.stored.size())), readable(c.stored)) << c.count;
        // Starts right after the stored text, so in the rows without a terminator this also proves
        // that none was written.
        for (size_t i = c.stored.size(); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], canary) << c.count << " wrote at " << i;
    }
    // Empty output fits even in no buffer at all, while a single character is already one too
    // many.
    EXPECT_EQ(_snwprintf(nullptr, 0, u""), 0);
    EXPECT_EQ(_snwprintf(nullptr, 0, u"x"), -1);

    // Longer than wsprintfW's limit is fine for the bounded form.
    const std::u16string longText(1500, u'y');
    std::vector<WCHAR> buffer(1600, canary);
    EXPECT_EQ(_snwprintf(buffer.data(), buffer.size(), u"%s", longText.c_str()), 1500);
    EXPECT_EQ(std::u16string(buffer.data()), longText);
}

TEST(Formatter, NarrowTextFollowsTheAnsiCodePage) {
    pelmora::emu::setAnsiCodePage(1251);
    std::vector<WCHAR> buffer(16, canary);
    // In 1251 these bytes are U+0416 and U+0430; in 1252 they would be accented Latin letters, so
    // the result shows that the page is looked up when formatting.
    EXPECT_EQ(wsprintfW(buffer.data(), u"%hs", "\xC6\xE0"), 2);
    EXPECT_EQ(readable(buffer.data()), readable(u"\u0416\u0430"));
}

}  // namespace
