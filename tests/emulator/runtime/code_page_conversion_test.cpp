/*
 * Checks the conversions between UTF-16 and byte text, WideCharToMultiByte and
 * MultiByteToWideChar, on single-byte, double-byte and UTF-8 pages. Two helpers, one for each
 * direction, put a known value in the last error, convert into a canary-filled buffer and hand
 * back the result, the stored text and the error left behind. The tests compare these with tables
 * or single expectations, and run a row in both directions where the mapping can be reversed.
 * Calls with CP_ACP depend on the current ANSI page, which the last two tests set through
 * setAnsiCodePage before they convert.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "emulator/text/code_pages.h"
#include "platform/wide_runtime.h"
#include "support/readable.h"

using pelmora::testing::readable;
using pelmora::testing::readableBytes;

namespace {

// A buffer unit that no longer holds its canary after a call was written to. A stray write of this
// very value would go unseen.
constexpr char narrowCanary = '\xCC';
constexpr WCHAR wideCanary = 0xCCCC;
// Put in the last error before each call. Finding it afterwards shows that a successful call left
// the error alone instead of clearing it to zero.
constexpr DWORD untouched = 0xDEADBEEF;
// Neither TRUE nor FALSE, so a flag that the call did not store cannot pass for an answer.
constexpr BOOL unsetFlag = 7;

struct Narrowed {
    int result;
    std::string bytes;  // what was written
    BOOL usedDefault;
    DWORD error;
};

// Converts into a canary-filled buffer of `size` bytes and checks nothing past the result
// was written.
// Whether the call is given a flag to report a default character in.
enum class UsedDefault { asked, notAsked };

// A `count` of -2 stands for the length of the view, because -1 has to reach the call unchanged to
// make it look for a terminator. With -1 the view must therefore point at terminated text, as a
// literal does. `size` is what the call is told, so it must not exceed the 64 bytes of the real
// buffer.
Narrowed narrow(UINT page, std::u16string_view text, int size, const char* defaultChar = nullptr,
                UsedDefault asked = UsedDefault::asked, DWORD flags = 0, int count = -2) {
    std::array<char, 64> buffer;
    buffer.fill(narrowCanary);
    BOOL usedDefault = unsetFlag;
    SetLastError(untouched);
    // A size of 0 goes with a null output pointer, the form that only asks for the length needed.
    const int result = WideCharToMultiByte(page, flags, text.data(), count == -2 ? int(text.size()) : count,
                                           size ? buffer.data() : nullptr, size, defaultChar,
                                           asked == UsedDefault::asked ? &usedDefault : nullptr);
    // With size 0 the result is a length and not something stored, and a failed call returns 0.
    // Both leave `written` at 0, so the whole buffer must still hold the canary; after a result of
    // 5 with size 64 the check starts at index 5.
    const size_t written = result > 0 && size > 0 ? size_t(result) : 0;
    for (size_t i = written; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], narrowCanary) << "written at " << i;
    return {result, std::string(buffer.data(), written), usedDefault, GetLastError()};
}

struct Widened {
    int result;
    std::u16string text;
    DWORD error;
};

// Takes `count` and `size` by the same rules as narrow, but `size` and the result are in UTF-16
// units, so a character above U+FFFF takes two.
Widened widen(UINT page, std::string_view bytes, int size, DWORD flags = 0, int count = -2) {
    std::array<WCHAR, 64> buffer;
    buffer.fill(wideCanary);
    SetLastError(untouched);
    const int result = MultiByteToWideChar(page, flags, bytes.data(), count == -2 ? int(bytes.size()) : count,
                                           size ? buffer.data() : nullptr, size);
    const size_t written = result > 0 && size > 0 ? size_t(result) : 0;
    for (size_t i = written; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], wideCanary) << "written at " << i;
    return {result, std::u16string(buffer.data(), written), GetLastError()};
}

TEST(CodePages, AnsiIsWindows1252ByDefault) {
    EXPECT_EQ(pelmora::emu::ansiCodePage(), 1252u);
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    // Each row is converted both ways, so it may hold only characters with a byte of their own.
    // U+20AC, U+2122 and U+0178 land in 0x80 to 0x9F, where 1252 departs from the Unicode values,
    // while U+00FF keeps its value. The last row gives its length of 3 explicitly, since a string
    // built from the bare literal would end at the embedded zero.
    const Case cases[] = {
        {u"COM5:", "COM5:"},
        {u"Caf\u00E9 \u20AC\u2122\u0178", "Caf\xE9 \x80\x99\x9F"},
        {u"\u00FF\u00A0", "\xFF\xA0"},
        // Bytes 1252 leaves undefined pass through as the C1 controls of the same value.
        {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readable(c.text));
        const auto narrowed = narrow(CP_ACP, c.text, 64);
        EXPECT_EQ(narrowed.result, int(c.bytes.size()));
        EXPECT_EQ(readableBytes(narrowed.bytes), readableBytes(c.bytes));
        EXPECT_EQ(narrowed.usedDefault, FALSE);
        EXPECT_EQ(narrowed.error, untouched);

        const auto widened = widen(CP_ACP, c.bytes, 64);
        EXPECT_EQ(widened.result, int(c.text.size()));
        EXPECT_EQ(readable(widened.text), readable(c.text));
        EXPECT_EQ(widened.error, untouched);
    }
}

TEST(CodePages, UnmappableCharactersBecomeTheDefaultCharacter) {
    struct Case {
        std::u16string text;
        const char* defaultChar;
        std::string bytes;
    };
    // A null default character selects the page's own, which is '?' here. The pair U+1F600 makes
    // the fifth row four units long but its result only three bytes. In the last row 0xD800 is
    // followed by 'y', so it is replaced alone and the 'y' is kept.
    const Case cases[] = {
        {u"a\u0100b", nullptr, "a?b"},  // no best-fit to 'A'
        {u"a\u0100b", "*", "a*b"},
        {u"a\u0100b", "#!", "a#b"},  // one byte of it on a single-byte page
        {u"\u4E2D\u6587", nullptr, "??"},
        {u"x\U0001F600y", nullptr, "x?y"},  // a surrogate pair is one character
        {u"x\xD800y\xDC00", nullptr, "x?y?"},  // unpaired surrogates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readable(c.text));
        const auto narrowed = narrow(CP_ACP, c.text, 64, c.defaultChar);
        EXPECT_EQ(narrowed.result, int(c.bytes.size()));
        EXPECT_EQ(readableBytes(narrowed.bytes), readableBytes(c.bytes));
        EXPECT_EQ(narrowed.usedDefault, TRUE);
    }
    // The flag may be left out.
    const auto quiet = narrow(CP_ACP, u"a\u0100", 64, nullptr, UsedDefault::notAsked);
    EXPECT_EQ(quiet.result, 2);
    EXPECT_EQ(quiet.bytes, "a?");
}

TEST(CodePages, TerminatedInputCountsItsTerminatorAndSizesAreExact) {
    // -1: the terminator is converted and counted.
    auto narrowed = narrow(CP_ACP, u"PIN\u00E9", 64, nullptr, UsedDefault::asked, 0, -1);
    // Three letters, one byte for U+00E9 and the terminator make 5.
    EXPECT_EQ(narrowed.result, 5);
    EXPECT_EQ(readableBytes(narrowed.bytes), readableBytes(std::string("PIN\xE9\0", 5)));
    auto widened = widen(CP_ACP, "PIN\xE9", 64, 0, -1);
    EXPECT_EQ(widened.result, 5);
    EXPECT_EQ(readable(widened.text), readable(std::u16string(u"PIN\u00E9\0", 5)));

    // Size 0 asks for the size and writes nothing; the default flag is reported all the same.
    narrowed = narrow(CP_UTF8, u"\u20AC\U0001F600", 0, nullptr, UsedDefault::notAsked);
    // Three bytes for U+20AC and four for U+1F600; no terminator is added, because the count was
    // given.
    EXPECT_EQ(narrowed.result, 7);
    narrowed = narrow(CP_ACP, u"\u0100", 0);
    EXPECT_EQ(narrowed.result, 1);
    EXPECT_EQ(narrowed.usedDefault, TRUE);
    // The seven bytes become one unit for U+20AC, a surrogate pair and the terminator, 4 units in
    // all.
    widened = widen(CP_UTF8, "\xE2\x82\xAC\xF0\x9F\x98\x80", 0, 0, -1);
    EXPECT_EQ(widened.result, 4);

    // One too small fails and leaves the buffer as it was; the exact size succeeds.
    narrowed = narrow(CP_UTF8, u"ab\u20AC", 4, nullptr, UsedDefault::notAsked);
    // Two letters and the three bytes of U+20AC need 5, so a size of 4 would end inside the last
    // character. As the result is 0, narrow also checks that not even the two letters were stored.
    EXPECT_EQ(narrowed.result, 0);
    EXPECT_EQ(narrowed.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
    narrowed = narrow(CP_UTF8, u"ab\u20AC", 5, nullptr, UsedDefault::notAsked);
    EXPECT_EQ(narrowed.result, 5);
    EXPECT_EQ(narrowed.bytes, "ab\xE2\x82\xAC");
    // The count of -1 adds the terminator to the three letters, so a size of 3 is one short.
    widened = widen(CP_ACP, "abc", 3, 0, -1);
    EXPECT_EQ(widened.result, 0);
    EXPECT_EQ(widened.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
    widened = widen(CP_ACP, "abc", 4, 0, -1);
    EXPECT_EQ(widened.result, 4);
}

TEST(CodePages, Utf8RoundTripsAndReplacesUnpairedSurrogates) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    // The rows sit on the edges of the encoded lengths: U+07FF is the last two-byte character,
    // U+0800 and U+FFFF are the first and last three-byte ones, and U+10FFFF is the last character
    // there is.
    const Case cases[] = {
        {u"Caf\u00E9", "Caf\xC3\xA9"},
        {u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readable(c.text));
        // The flag pointer has to be left out, because with CP_UTF8 the call refuses one with
        // ERROR_INVALID_PARAMETER.
        const auto narrowed = narrow(CP_UTF8, c.text, 64, nullptr, UsedDefault::notAsked);
        EXPECT_EQ(readableBytes(narrowed.bytes), readableBytes(c.bytes));
        // Decoding strictly makes a valid sequence that is wrongly rejected show up as an empty
        // text.
        const auto widened = widen(CP_UTF8, c.bytes, 64, MB_ERR_INVALID_CHARS);
        EXPECT_EQ(readable(widened.text), readable(c.text));
    }

    // The literals are split because a hex escape takes in every hex digit after it, and 'b' is
    // one.
    const auto replaced = narrow(CP_UTF8, u"a\xD800" u"b\xDC00", 64, nullptr, UsedDefault::notAsked);
    EXPECT_EQ(readableBytes(replaced.bytes), readableBytes("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
    const auto refused = narrow(CP_UTF8, u"a\xD800", 64, nullptr, UsedDefault::notAsked, WC_ERR_INVALID_CHARS);
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.error, DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePages, MalformedUtf8BecomesOneReplacementPerMaximalSubpart) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // A started sequence ends at the first byte that cannot continue it, and that byte is then
    // read afresh. In E2 28 A1 the E2 gets one replacement, 28 is an ordinary '(' and A1, now a
    // lone continuation byte, gets another. After F4 only 80 to 8F may follow, so F4 90 80 80
    // gives four replacements and not one.
    const Case cases[] = {
        {"a\xC3", u"a\uFFFD"},                         // cut short at the end
        {"\xE2\x82", u"\uFFFD"},                       // one for the whole started sequence
        {"\xE2\x28\xA1", u"\uFFFD(\uFFFD"},            // the bad byte starts again
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                 // overlong lead bytes open nothing
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},       // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},       // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\x80\xBF", u"\uFFFD\uFFFD"},                 // lone continuation bytes
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(readableBytes(c.bytes));
        const auto widened = widen(CP_UTF8, c.bytes, 64);
        EXPECT_EQ(widened.result, int(c.text.size()));
        EXPECT_EQ(readable(widened.text), readable(c.text));
        EXPECT_EQ(widened.error, untouched);

        // Every row holds a bad sequence, so strict decoding must refuse it whole. For the first
        // row widen also checks that the valid 'a' before the bad byte was not stored.
        const auto refused = widen(CP_UTF8, c.bytes, 64, MB_ERR_INVALID_CHARS);
        EXPECT_EQ(refused.result, 0);
        EXPECT_EQ(refused.error, DWORD(ERROR_NO_UNICODE_TRANSLATION));
    }
}

// These calls are made directly, because narrow and widen cannot pass a null input or a count of
// -2.
TEST(CodePages, BadArgumentsFailWithTheirErrorCodes) {
    const WCHAR wide[] = u"ab";
    char narrowBuffer[8];
    WCHAR wideBuffer[8];
    BOOL used = FALSE;
    struct Case {
        const char* what;
        int result;
        DWORD error;
    };
    auto w2m = [&](UINT page, DWORD flags, const WCHAR* in, int count, char* out, int size,
                   const char* defaultChar, BOOL* usedDefault) {
        SetLastError(untouched);
        // The members of a braced initializer are evaluated from left to right, so GetLastError
        // runs after the conversion. Arguments in a plain function call would have no such fixed
        // order.
        return Case{"", WideCharToMultiByte(page, flags, in, count, out, size, defaultChar, usedDefault),
                    GetLastError()};
    };
    auto m2w = [&](UINT page, DWORD flags, const char* in, int count, WCHAR* out, int size) {
        SetLastError(untouched);
        return Case{"", MultiByteToWideChar(page, flags, in, count, out, size), GetLastError()};
    };
    // All the calls run while this array is built, so each row has to capture its own error before
    // the next call overwrites it. "null output" fails because its size is 8; a null pointer with
    // size 0 would be a valid length query.
    const std::pair<const char*, Case> cases[] = {
        {"null input", w2m(CP_ACP, 0, nullptr, 2, narrowBuffer, 8, nullptr, nullptr)},
        {"empty input", w2m(CP_ACP, 0, wide, 0, narrowBuffer, 8, nullptr, nullptr)},
        {"count below -1", w2m(CP_ACP, 0, wide, -2, narrowBuffer, 8, nullptr, nullptr)},
        {"negative size", w2m(CP_ACP, 0, wide, 2, narrowBuffer, -1, nullptr, nullptr)},
        {"null output", w2m(CP_ACP, 0, wide, 2, nullptr, 8, nullptr, nullptr)},
        {"unknown page", w2m(4242, 0, wide, 2, narrowBuffer, 8, nullptr, nullptr)},
        {"UTF-8 default", w2m(CP_UTF8, 0, wide, 2, narrowBuffer, 8, "?", nullptr)},
        {"UTF-8 flag", w2m(CP_UTF8, 0, wide, 2, narrowBuffer, 8, nullptr, &used)},
        {"UTF-8 flags", w2m(CP_UTF8, WC_NO_BEST_FIT_CHARS, wide, 2, narrowBuffer, 8, nullptr, nullptr)},
        {"ANSI flags", w2m(CP_ACP, WC_ERR_INVALID_CHARS, wide, 2, narrowBuffer, 8, nullptr, nullptr)},
        {"null bytes", m2w(CP_ACP, 0, nullptr, 2, wideBuffer, 8)},
        {"no bytes", m2w(CP_ACP, 0, "ab", 0, wideBuffer, 8)},
        {"byte count below -1", m2w(CP_ACP, 0, "ab", -5, wideBuffer, 8)},
        {"null text", m2w(CP_ACP, 0, "ab", 2, nullptr, 8)},
        {"unknown page", m2w(4242, 0, "ab", 2, wideBuffer, 8)},
        {"UTF-8 precomposed", m2w(CP_UTF8, MB_PRECOMPOSED, "ab", 2, wideBuffer, 8)},
        {"both compositions", m2w(CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "ab", 2, wideBuffer, 8)},
        {"unknown flag", m2w(CP_ACP, 0x100, "ab", 2, wideBuffer, 8)},
    };
    // Matched to `cases` by position alone, so a new row has to go in at the same place in both.
    // The assertion below notices a differing count but not a differing order.
    const DWORD expected[] = {
        ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER,
        ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER,
        ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS,
        ERROR_INVALID_FLAGS,     ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER,
        ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER,
        ERROR_INVALID_FLAGS,     ERROR_INVALID_FLAGS,     ERROR_INVALID_FLAGS,
    };
    static_assert(std::size(cases) == std::size(expected));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].second.result, 0) << cases[i].first;
        EXPECT_EQ(cases[i].second.error, expected[i]) << cases[i].first;
    }
    // Flags the ANSI pages accept without effect here.
    const auto accepted = narrow(CP_ACP, u"ab", 8, nullptr, UsedDefault::asked, WC_NO_BEST_FIT_CHARS | WC_COMPOSITECHECK);
    EXPECT_EQ(accepted.result, 2);
    EXPECT_EQ(widen(CP_ACP, "ab", 8, MB_PRECOMPOSED).result, 2);
}

TEST(CodePages, AnsiCodePageCanBeChanged) {
    EXPECT_THROW(pelmora::emu::setAnsiCodePage(4242), std::invalid_argument);
    // CP_ACP means whichever page is current, so it cannot itself be made the current one.
    EXPECT_THROW(pelmora::emu::setAnsiCodePage(CP_ACP), std::invalid_argument);
    // A refused page leaves the setting as it was.
    EXPECT_EQ(pelmora::emu::ansiCodePage(), 1252u);

    pelmora::emu::setAnsiCodePage(1251);
    EXPECT_EQ(pelmora::emu::ansiCodePage(), 1251u);
    // Page 1251 has U+0416 at 0xC6 but no U+00E9, so the second character becomes '?' and sets the
    // flag.
    auto narrowed = narrow(CP_ACP, u"\u0416\u00E9", 8);
    EXPECT_EQ(readableBytes(narrowed.bytes), readableBytes("\xC6?"));
    EXPECT_EQ(narrowed.usedDefault, TRUE);
    EXPECT_EQ(readable(widen(CP_ACP, "\xC6", 8).text), readable(u"\u0416"));
    // An explicit page number works whatever CP_ACP is.
    EXPECT_EQ(readableBytes(narrow(1252, u"\u00E9", 8).bytes), readableBytes("\xE9"));
}

TEST(CodePages, DoubleBytePagesConvertWholeCharacters) {
    pelmora::emu::setAnsiCodePage(932);
    const std::string bytes = "A\x93\xFA\x96\x7B";  // "A" and two kanji in Shift-JIS
    auto widened = widen(CP_ACP, bytes, 8);
    EXPECT_EQ(readable(widened.text), readable(u"A\u65E5\u672C"));
    // Each kanji gives two bytes and U+00E9 has no place in 932, so the result is the five bytes
    // above plus the default character.
    auto narrowed = narrow(CP_ACP, u"A\u65E5\u672C\u00E9", 16, "?");
    EXPECT_EQ(readableBytes(narrowed.bytes), readableBytes(bytes + "?"));
    EXPECT_EQ(narrowed.usedDefault, TRUE);
    // A lead byte at the end is no character.
    widened = widen(CP_ACP, "A\x93", 8);
    EXPECT_EQ(readable(widened.text), readable(u"A\uFFFD"));
    // The same cut-off lead byte that is replaced without flags makes the strict call fail.
    EXPECT_EQ(widen(CP_ACP, "A\x93", 8, MB_ERR_INVALID_CHARS).error, DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

}  // namespace
