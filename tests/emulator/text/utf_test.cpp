// The one UTF-8 coder: what the host's text, the .reg reader and code page 65001 all get.
#include <gtest/gtest.h>

#include <string>

#include "emulator/text/utf.h"

namespace pelmora::emu {
namespace {

// Decodes and encodes UTF-8 and checks that ill-formed input turns into U+FFFD and is reported.
// Decoding names the place of the first fault, encoding sets a flag, and the short forms fromUtf8
// and toUtf8 must give the same text without either.
TEST(Utf8Decoding, EachIllFormedRunIsOneReplacementAndTheFirstIsLocated) {
    const struct {
        const char* what;
        std::string bytes;
        std::u16string text;
        std::optional<size_t> firstInvalid;
    } cases[] = {
        {"well-formed, all lengths", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         u"a\u00E9\u20AC\U0001F600", std::nullopt},
        {"a sequence cut short is one replacement", "x\xE2\x82", u"x\uFFFD", 1},
        {"a cut sequence before a good byte", "\xE2\x82" "b", u"\uFFFDb", 0},
        {"a stray continuation byte", "ab\x80" "c", u"ab\uFFFDc", 2},
        {"overlong form", "\xC0\xAF", u"\uFFFD\uFFFD", 0},
        {"encoded surrogate", "ok\xED\xA0\x80", u"ok\uFFFD\uFFFD\uFFFD", 2},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", 0},
        {"only the first is located", "a\xFF" "b\xFE", u"a\uFFFDb\uFFFD", 1},
    };
    // E2 82 is the start of a valid sequence, so the pair gives one replacement. ED A0 is not, so
    // ED, A0 and 80 are replaced one by one.
    for (const auto& c : cases) {
        const auto decoded = decodeUtf8(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.what;
        EXPECT_EQ(decoded.firstInvalid, c.firstInvalid) << c.what;
        EXPECT_EQ(fromUtf8(c.bytes), c.text) << c.what;
    }
}

TEST(Utf8Encoding, PairsJoinAndLoneSurrogatesAreReplaced) {
    bool invalid = false;
    EXPECT_EQ(encodeUtf8(u"\u00E9\U0001F600", invalid), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(invalid);
    // A low surrogate followed by a high one does not form a pair, so each becomes EF BF BD, the
    // UTF-8 form of U+FFFD.
    const std::u16string lone{u'a', char16_t(0xDC00), char16_t(0xD800)};
    EXPECT_EQ(encodeUtf8(lone, invalid), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(invalid);
    EXPECT_EQ(toUtf8(lone), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace pelmora::emu
