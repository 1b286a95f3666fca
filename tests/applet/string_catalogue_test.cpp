// Loading strings through the applet's catalogue from the built resource libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "applet/applet_state.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "applet_fixture.h"
#include "platform/kernel.h"

namespace pelmora::testing {
namespace {

// Fills buffers before a load, so that any element written beyond the expected end shows up as
// changed.
constexpr WCHAR canary = 0xCCCC;

// The fixture loads the US English library; the German one is installed next to it.
class StringCatalogueTest : public AppletFixture {
protected:
    // The copy uses device before the base set-up has run. Both libraries are thus in the Windows
    // folder by the time the applet's fixture starts.
    void SetUp() override {
        std::filesystem::copy_file(std::filesystem::path(PELMORA_SYSTEM_BUILD_DIR) / "Strings_0407.dll",
                                   device.handheld().root().windowsFolder() / "Strings_0407.dll");
        AppletFixture::SetUp();
    }
};

TEST_F(StringCatalogueTest, LoadsAStringWholeWhenItFits) {
    WCHAR name[APPLET_NAME_CAPACITY + 4];
    std::fill(std::begin(name), std::end(name), canary);
    // The result counts characters without the terminator: "Pelmora" gives 7, the terminator sits
    // at index 7, and everything from index 8 must be untouched.
    EXPECT_EQ(loadString(IDS_APPLET_NAME, name, APPLET_NAME_CAPACITY), 7);
    EXPECT_TRUE(std::u16string(name) == u"Pelmora");
    for (int i = 8; i < APPLET_NAME_CAPACITY + 4; ++i) EXPECT_EQ(name[i], canary) << i;
}

TEST_F(StringCatalogueTest, CutsALongerStringToOneLessThanTheCapacity) {
    WCHAR whole[MESSAGE_CAPACITY];
    int wholeLength = loadString(IDS_GENERAL_ERROR, whole, MESSAGE_CAPACITY);
    // Without this the message might fit the smaller buffer, and the test would pass without any
    // cut.
    ASSERT_GT(wholeLength, CAPTION_CAPACITY);

    WCHAR cut[CAPTION_CAPACITY + 4];
    std::fill(std::begin(cut), std::end(cut), canary);
    EXPECT_EQ(loadString(IDS_GENERAL_ERROR, cut, CAPTION_CAPACITY), CAPTION_CAPACITY - 1);
    EXPECT_EQ(cut[CAPTION_CAPACITY - 1], 0);
    EXPECT_TRUE(std::u16string(cut) == std::u16string(whole, CAPTION_CAPACITY - 1));
    for (int i = CAPTION_CAPACITY; i < CAPTION_CAPACITY + 4; ++i) EXPECT_EQ(cut[i], canary) << i;
}

TEST_F(StringCatalogueTest, ReadsFromWhicheverLibraryIsLoaded) {
    WCHAR english[TAB_TITLE_CAPACITY];
    WCHAR german[TAB_TITLE_CAPACITY];
    loadString(IDS_SETTINGS_TAB, english, TAB_TITLE_CAPACITY);
    // loadString reads from whatever library this global holds. The English text is already in its
    // own buffer, so it outlives the library, and the German handle stays in the global when the
    // test ends.
    FreeLibrary(resourceLibrary);
    resourceLibrary = LoadLibraryExW(u"Strings_0407.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resourceLibrary, nullptr);
    loadString(IDS_SETTINGS_TAB, german, TAB_TITLE_CAPACITY);
    EXPECT_TRUE(std::u16string(english) == u"Settings");
    EXPECT_TRUE(std::u16string(german) == u"Einstellungen");
}

TEST_F(StringCatalogueTest, AStringTheLibraryLacksLoadsAsNothing) {
    WCHAR text[CAPTION_CAPACITY];
    // Only the result is checked; the buffer is not initialised and must not be read here.
    EXPECT_EQ(loadString(3007, text, CAPTION_CAPACITY), 0);
}

}  // namespace
}  // namespace pelmora::testing
