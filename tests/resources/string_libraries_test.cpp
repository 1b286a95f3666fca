// The eight string libraries as built: every string the applet and the installer load, within
// the smallest buffer it is loaded into, and the Devices page's menu in the shape the page needs.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "built_libraries.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "support/temp_handheld.h"
#include "template_reader.h"

namespace pelmora::testing {
namespace {

struct Language {
    const char* tag;
    const char16_t* fileName;
    WORD languageId;
};

const Language languages[] = {
    {"zh_TW", u"Strings_0404.dll", 0x0404}, {"de_DE", u"Strings_0407.dll", 0x0407},
    {"fr_FR", u"Strings_040C.dll", 0x040C}, {"pl_PL", u"Strings_0415.dll", 0x0415},
    {"sv_SE", u"Strings_041D.dll", 0x041D}, {"zh_CN", u"Strings_0804.dll", 0x0804},
    {"es_ES", u"Strings_0C0A.dll", 0x0C0A}, {"en_US", u"Strings_0409.dll", 0x0409},
};

void PrintTo(const Language& language, std::ostream* out) { *out << language.tag; }

// Every string number with the smallest buffer (wide characters, terminator included) any use
// loads it into; a text must fit whole.
struct StringUse {
    UINT id;
    int smallestCapacity;
};

const StringUse stringUses[] = {
    {3004, 32},  {3005, 256}, {3006, 256}, {3008, 32},  {3009, 32},  {3010, 32},  {3011, 32},
    {3012, 32},  {3013, 256}, {3014, 256}, {3015, 256}, {3016, 32},  {3017, 256}, {3018, 32},
    {3019, 256}, {3020, 256}, {3021, 256}, {3022, 256}, {3023, 256}, {3024, 256}, {3025, 256},
    {3026, 256}, {3027, 256}, {3028, 256}, {3029, 256}, {3030, 256}, {3031, 256},
    {3032, 31},  // control-panel name
    {3033, 32},  // also the caption of messages 3006 and 3019
    {3034, 64},  {3035, 64},  {3039, 256}, {3040, 128}, {3041, 256}, {3042, 256},
};

constexpr UINT menuId = 3037;
constexpr UINT bindCommand = 3038;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; }

class StringLibraryTest : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        installBuiltLibrary(handheld_, GetParam().fileName);
        library_ = LoadLibraryExW(GetParam().fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(library_, nullptr) << "cannot load the built library";
    }
    void TearDown() override {
        if (library_) FreeLibrary(library_);
    }

    // The whole string, or an empty one when the library lacks it.
    std::u16string loadWhole(UINT id) {
        std::vector<WCHAR> buffer(4096, WCHAR(0xCCCC));
        int length = LoadStringW(library_, id, buffer.data(), int(buffer.size()));
        if (length <= 0) return {};
        EXPECT_LT(length, int(buffer.size()) - 1) << "string " << id << " is longer than the probe";
        return std::u16string(buffer.data(), size_t(length));
    }

    TempHandheld handheld_;
    HMODULE library_ = nullptr;
};

TEST_P(StringLibraryTest, EveryStringIsPresentAndFitsItsSmallestBuffer) {
    for (const StringUse& use : stringUses) {
        SCOPED_TRACE("string " + std::to_string(use.id));
        std::u16string text = loadWhole(use.id);
        ASSERT_FALSE(text.empty());
        EXPECT_LE(int(text.size()), use.smallestCapacity - 1) << "would be cut";
        EXPECT_FALSE(isBlank(text.front()) || isBlank(text.back())) << "blank at an end";
        EXPECT_EQ(text.find(u'\0'), std::u16string::npos);
    }
}

TEST_P(StringLibraryTest, HoldsNoStringTheSystemNeverLoads) {
    // A mistyped number would leave its string unreachable here.
    for (UINT id = 2990; id < 3060; ++id) {
        bool used = false;
        for (const StringUse& use : stringUses) used = used || use.id == id;
        if (!used) EXPECT_TRUE(loadWhole(id).empty()) << "unexpected string " << id;
    }
}

TEST_P(StringLibraryTest, StatusPrefixReadsBeforeANameAndEllipsis) {
    // Shown as "<3014> <device name>...": the prefix brings neither the blank nor the dots.
    std::u16string prefix = loadWhole(3014);
    ASSERT_FALSE(prefix.empty());
    EXPECT_NE(prefix.back(), u'.');
    EXPECT_NE(prefix.back(), u':');
    EXPECT_EQ(prefix.find(u'%'), std::u16string::npos);
}

// The typography each language's readers expect: French sets a no-break space before a colon,
// so that the colon never wraps onto a line of its own; Chinese uses full-width parentheses.
TEST_P(StringLibraryTest, PunctuationFollowsTheLanguagesTypography) {
    const std::string tag = GetParam().tag;
    const bool french = tag == "fr_FR";
    const bool chinese = tag == "zh_CN" || tag == "zh_TW";
    for (const StringUse& use : stringUses) {
        SCOPED_TRACE("string " + std::to_string(use.id));
        std::u16string text = loadWhole(use.id);
        for (size_t i = 0; i < text.size(); ++i) {
            if (french && text[i] == u':') {
                EXPECT_TRUE(i > 0 && text[i - 1] == u'\u00A0') << "colon without a no-break space";
            }
            if (chinese) {
                EXPECT_TRUE(text[i] != u'(' && text[i] != u')') << "half-width parenthesis";
            }
        }
    }
}

TEST_P(StringLibraryTest, MenuGivesThePopupFirstAndBindAsSecondSoftKey) {
    HRSRC found = FindResourceW(library_, MAKEINTRESOURCEW(menuId), RT_MENU);
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(library_, found);
    ASSERT_NE(loaded, nullptr);
    std::vector<MenuEntry> bar = readMenu(LockResource(loaded), SizeofResource(library_, found));

    ASSERT_EQ(bar.size(), 2u) << "one soft key per top-level entry";
    const MenuEntry& popup = bar[0];
    ASSERT_TRUE(popup.isPopup());
    EXPECT_FALSE(popup.text.empty());
    std::vector<uint16_t> commands;
    for (const MenuEntry& item : popup.items) {
        EXPECT_FALSE(item.isPopup()) << "the page grays its commands in this one popup";
        if (item.id != 0) {
            EXPECT_FALSE(item.text.empty()) << "command " << item.id;
            EXPECT_EQ(item.flags & 0x0003, 0) << "command " << item.id << " starts grayed";
            commands.push_back(item.id);
        }
    }
    EXPECT_EQ(commands, (std::vector<uint16_t>{3038, 3002, 3003, 3001}));

    const MenuEntry& softKey = bar[1];
    EXPECT_FALSE(softKey.isPopup());
    EXPECT_EQ(softKey.id, bindCommand) << "soft key 1 is enabled together with the bind command";
    EXPECT_FALSE(softKey.text.empty());
}

TEST_P(StringLibraryTest, IsTaggedWithItsLanguageAlone) {
    // One language a library: any other would be preferred over it by the language order.
    const std::set<WORD> own{GetParam().languageId};
    std::map<WORD, std::set<WORD>> languages = resourceLanguages(library_);
    EXPECT_EQ(languages.size(), 2u) << "strings and the menu only";
    EXPECT_EQ(languages[6], own) << "string tables";
    EXPECT_EQ(languages[4], own) << "menu";
}

INSTANTIATE_TEST_SUITE_P(Languages, StringLibraryTest, ::testing::ValuesIn(languages),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(StringLibraries, ProductNameIsTheSameInEveryLanguage) {
    TempHandheld handheld;
    for (const Language& language : languages) {
        SCOPED_TRACE(language.tag);
        installBuiltLibrary(handheld, language.fileName);
        HMODULE library = LoadLibraryExW(language.fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(library, nullptr);
        WCHAR name[31];
        ASSERT_EQ(LoadStringW(library, 3032, name, 31), 7);
        EXPECT_EQ(std::u16string(name), u"Pelmora");
        FreeLibrary(library);
    }
}

}  // namespace
}  // namespace pelmora::testing
