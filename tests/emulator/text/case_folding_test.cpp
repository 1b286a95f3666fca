// Which names the emulator takes to be the same: the registry's rule and the ASCII rules.
#include <gtest/gtest.h>

#include "emulator/text/case_folding.h"

#include <string>

namespace pelmora::emu {
namespace {

TEST(NameFolding, LettersOfBothCasesFoldTogetherAndNothingElseDoes) {
    struct Case {
        char16_t a, b;
        bool same;
    };
    const Case cases[] = {
        {u'a', u'A', true},           {u'z', u'Z', true},           {u'@', u'`', false},
        {u'[', u'{', false},          {u'\u00E0', u'\u00C0', true},  {u'\u00FE', u'\u00DE', true},
        {u'\u00F7', u'\u00D7', false}, {u'\u00FF', u'\u0178', true},  {u'\u00DF', u'S', false},
        {u'\u0101', u'\u0100', true},  {u'\u0131', u'I', false},      {u'\u0130', u'i', false},
        {u'\u013A', u'\u0139', true},  {u'\u017E', u'\u017D', true},  {u'\u03C2', u'\u03A3', true},
        {u'\u03C3', u'\u03A3', true},  {u'\u03CE', u'\u038F', true},  {u'\u0451', u'\u0401', true},
        {u'\u044F', u'\u042F', true},  {u'\u0561', u'\u0531', true},  {u'\u1E01', u'\u1E00', true},
        {u'\uFF41', u'\uFF21', true},  {char16_t(0xD800), char16_t(0xDC00), false}, {u'1', u'\u00B9', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << static_cast<unsigned>(c.a) << " "
                                          << static_cast<unsigned>(c.b));
        EXPECT_EQ(foldNameUnit(c.a) == foldNameUnit(c.b), c.same);
    }
}

TEST(NameFolding, FoldingIsStable) {
    // Folded names are stored: folding a folded unit again must change nothing.
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const char16_t folded = foldNameUnit(static_cast<char16_t>(unit));
        ASSERT_EQ(foldNameUnit(folded), folded) << std::hex << unit;
    }
    EXPECT_EQ(foldName(u"Drivers\\BuiltIn"), u"DRIVERS\\BUILTIN");
}

// Files, modules and queues fold to lower case, resource and class names to upper case: the
// same pairs are equal, but names with the characters between 'Z' and 'a' sort differently.
TEST(AsciiFolding, OnlyAsciiLettersFoldAndTheTwoFormsOrderAsTheirRulesSay) {
    EXPECT_TRUE(equalsIgnoringAsciiCase(u"Strings_0409.DLL", u"strings_0409.dll"));
    EXPECT_FALSE(equalsIgnoringAsciiCase(u"\u00C9t\u00E9", u"\u00E9T\u00C9"));
    EXPECT_FALSE(equalsIgnoringAsciiCase(u"abc", u"abcd"));
    EXPECT_EQ(foldedAscii(u"BtD.Dll"), u"btd.dll");
    EXPECT_EQ(upperCasedAscii(u"listview_\u00e9"), u"LISTVIEW_\u00e9");
    EXPECT_LT(foldedAscii(u"A_"), foldedAscii(u"AB")) << "'_' sorts before 'b'";
    EXPECT_GT(upperCasedAscii(u"A_"), upperCasedAscii(u"AB")) << "'_' sorts after 'B'";
}

}  // namespace
}  // namespace pelmora::emu
