// The applet library's own resources as built: the four dialog templates control by control,
// and the icon group with its three images.
#include <gtest/gtest.h>

#include <map>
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

constexpr uint16_t buttonClass = 0x0080;
constexpr uint16_t editClass = 0x0081;
constexpr uint16_t staticClass = 0x0082;
constexpr uint16_t comboBoxClass = 0x0085;
constexpr WORD usEnglish = 0x0409;

struct ExpectedControl {
    uint16_t id;
    uint16_t classAtom;           // 0: named class
    const char16_t* className;
    uint32_t style;
    int16_t x, y, cx, cy;
};

struct ExpectedDialog {
    uint16_t id;
    uint32_t style;
    int16_t cx, cy;
    std::vector<ExpectedControl> controls;  // in template order
};

const char16_t* const listView = u"SysListView32";

// Controls are matched by position as well as by id, so a row moved here without the same move in
// the dialog resource fails, even if its numbers are right.
const ExpectedDialog dialogs[] = {
    {101, 0x80880048, 160, 135,
     {{1003, buttonClass, nullptr, 0x50010003, 14, 5, 73, 10},
      {1001, buttonClass, nullptr, 0x50010003, 29, 13, 13, 10},
      {40040, staticClass, nullptr, 0x50020000, 46, 15, 95, 15},
      {1002, buttonClass, nullptr, 0x50010003, 14, 28, 13, 10},
      {40041, staticClass, nullptr, 0x50020000, 31, 30, 95, 18},
      {1019, staticClass, nullptr, 0x58020002, 7, 38, 42, 8},
      {1018, staticClass, nullptr, 0x50020000, 52, 38, 81, 12},
      {40042, staticClass, nullptr, 0x50020002, 7, 75, 58, 8},
      {1004, staticClass, nullptr, 0x50020000, 67, 75, 81, 12}}},
    {102, 0x80880048, 172, 174,
     {{1017, staticClass, nullptr, 0x50020000, 6, 2, 140, 8},
      {1005, buttonClass, nullptr, 0x50010000, 40, 14, 88, 16},
      {1011, 0, listView, 0x50810801, 7, 36, 147, 99}}},
    {104, 0x80C00AC0, 140, 80,
     {{1013, editClass, nullptr, 0x508100A0, 6, 42, 124, 12},
      {1014, buttonClass, nullptr, 0x50010001, 12, 58, 42, 18},
      {1015, buttonClass, nullptr, 0x50010000, 82, 58, 42, 18},
      {1016, staticClass, nullptr, 0x50020000, 6, 3, 130, 50}}},
    {110, 0x80C00AC0, 132, 64,
     {{1, buttonClass, nullptr, 0x50010001, 12, 45, 50, 14},
      {1008, comboBoxClass, nullptr, 0x50210103, 20, 31, 89, 95},
      {40043, staticClass, nullptr, 0x50020000, 6, 4, 118, 20},
      {1009, buttonClass, nullptr, 0x50010000, 72, 45, 50, 14}}},
};

// Folds A to Z only, by adding 32: u'S' (0x53) becomes u's' (0x73), so SYSLISTVIEW32 equals
// SysListView32. The size check comes first so that other[i] stays in range.
bool sameIgnoringCase(const std::u16string& a, const char16_t* b) {
    std::u16string other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a[i]) != lower(other[i])) return false;
    }
    return true;
}

// Each test gets a fixture, and so a handheld, of its own. TearDown frees the applet before
// handheld_ is destroyed, since members go only after TearDown has run.
class AppletResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        installBuiltLibrary(handheld_, u"pelmoracpl.cpl");
        applet_ = LoadLibraryW(u"pelmoracpl.cpl");
        ASSERT_NE(applet_, nullptr) << "cannot load the built applet";
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, and applet_ is null then.
        if (applet_) FreeLibrary(applet_);
    }

    // Copies the resource out of the module. Failures use EXPECT, since ASSERT cannot leave a
    // function that returns a value; a missing resource comes back empty, so a caller that indexes
    // the bytes must check the size first.
    std::vector<uint8_t> resourceBytes(UINT id, LPCWSTR type) {
        HRSRC found = FindResourceW(applet_, MAKEINTRESOURCEW(id), type);
        EXPECT_NE(found, nullptr) << "resource " << id;
        if (!found) return {};
        HGLOBAL loaded = LoadResource(applet_, found);
        const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(loaded));
        EXPECT_NE(bytes, nullptr);
        if (!bytes) return {};
        return std::vector<uint8_t>(bytes, bytes + SizeofResource(applet_, found));
    }

    TempHandheld handheld_;
    HMODULE applet_ = nullptr;
};

// readDialog turns each template into a header and a list of controls, which are held against the
// table. Header fields the table leaves out, such as the position and the font, must be the same
// in every dialog.
TEST_F(AppletResourcesTest, DialogTemplatesMatchTheLayoutControlByControl) {
    for (const ExpectedDialog& expected : dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(expected.id));
        std::vector<uint8_t> bytes = resourceBytes(expected.id, RT_DIALOG);
        ASSERT_FALSE(bytes.empty());
        DialogTemplate dialog = readDialog(bytes.data(), bytes.size());

        EXPECT_EQ(dialog.style, expected.style);
        EXPECT_EQ(dialog.exStyle, 0u);
        EXPECT_EQ(dialog.x, 0);
        EXPECT_EQ(dialog.y, 0);
        EXPECT_EQ(dialog.cx, expected.cx);
        EXPECT_EQ(dialog.cy, expected.cy);
        EXPECT_TRUE(!dialog.menu.isOrdinal && dialog.menu.name.empty()) << "no menu";
        EXPECT_TRUE(!dialog.windowClass.isOrdinal && dialog.windowClass.name.empty()) << "no class";
        EXPECT_TRUE(dialog.title.empty());
        EXPECT_EQ(dialog.pointSize, 8);
        EXPECT_TRUE(dialog.typeface == u"MS Shell Dlg");
        EXPECT_EQ(dialog.unreadBytes, 0u);

        // Must be fatal: the loop indexes dialog.controls by the expected count and would run past
        // the end of a shorter list.
        ASSERT_EQ(dialog.controls.size(), expected.controls.size());
        for (size_t i = 0; i < expected.controls.size(); ++i) {
            const ExpectedControl& want = expected.controls[i];
            const DialogControl& got = dialog.controls[i];
            SCOPED_TRACE("control " + std::to_string(want.id));
            EXPECT_EQ(got.id, want.id) << "at position " << i;
            if (want.classAtom) {
                EXPECT_TRUE(got.windowClass.isOrdinal);
                EXPECT_EQ(got.windowClass.ordinal, want.classAtom);
            } else {
                // Class names are matched without regard to case; the compiler writes capitals.
                EXPECT_FALSE(got.windowClass.isOrdinal);
                EXPECT_TRUE(sameIgnoringCase(got.windowClass.name, want.className));
            }
            EXPECT_EQ(got.style, want.style) << std::hex << got.style;
            EXPECT_EQ(got.exStyle, 0u);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.cx, want.cx);
            EXPECT_EQ(got.cy, want.cy);
            EXPECT_TRUE(!got.text.isOrdinal && got.text.name.empty()) << "text set by the code";
            EXPECT_EQ(got.creationDataSize, 0);
        }
    }
}

TEST_F(AppletResourcesTest, CarriesDialogsAndIconInUsEnglishAndNothingElse) {
    // No menu or tool bar: the Settings page names 112 for a bar that is created empty.
    const std::set<WORD> english{usEnglish};
    // Whole sets are compared below, so a missing type fails just as an extra one does, and so
    // does a second language beside English.
    std::map<WORD, std::set<WORD>> languages = resourceLanguages(applet_);
    std::set<WORD> types;
    for (const auto& [type, inLanguages] : languages) {
        types.insert(type);
        EXPECT_EQ(inLanguages, english) << "type " << type;
    }
    EXPECT_EQ(types, (std::set<WORD>{3, 5, 14})) << "icon images, dialogs, icon group";
    EXPECT_EQ(FindResourceW(applet_, MAKEINTRESOURCEW(112), RT_MENU), nullptr);
}

// Stays all zero when the header is not one readIconImage reads, so the caller's size checks fail.
// colours counts the distinct values among the opaque pixels only.
struct IconImage {
    int width = 0, height = 0, bitCount = 0;
    size_t opaque = 0, transparent = 0, colours = 0;
};

// Reads a 24-bit icon image: BITMAPINFOHEADER (height doubled), colour rows, mask rows.
IconImage readIconImage(const std::vector<uint8_t>& bytes) {
    IconImage image;
    // Little-endian: 28 00 00 00 gives 40. at() throws past the end, so a truncated or empty image
    // fails the test instead of being read out of bounds.
    auto dword = [&](size_t at) {
        return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 |
               uint32_t(bytes.at(at + 2)) << 16 | uint32_t(bytes.at(at + 3)) << 24;
    };
    if (dword(0) != 40) return image;
    image.width = int32_t(dword(4));
    // The stored height covers colour rows and mask rows together, so 128 means an image 64 high.
    image.height = int32_t(dword(8)) / 2;
    image.bitCount = bytes.at(14) | bytes.at(15) << 8;
    // The offsets below hold for 24 bits, where no palette lies between header and pixels. For
    // another depth the size and bit count are returned with the pixel counts at 0.
    if (image.bitCount != 24 || image.width <= 0 || image.height <= 0) return image;
    // Rows are padded to a multiple of 4 bytes. At width 48 a colour row takes 144 bytes, already
    // a multiple, while a mask row needs 6 and is stored in 8.
    size_t colourStride = (size_t(image.width) * 3 + 3) / 4 * 4;
    size_t maskStride = ((size_t(image.width) + 7) / 8 + 3) / 4 * 4;
    size_t colourStart = 40, maskStart = colourStart + colourStride * size_t(image.height);
    EXPECT_EQ(bytes.size(), maskStart + maskStride * size_t(image.height));
    std::set<uint32_t> colours;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            // The leftmost pixel is the high bit: column 10 is tested in byte 1 with 0x80 >> 2 =
            // 0x20. Whether rows run bottom up does not matter, as both parts share one order and
            // only counts are taken.
            bool transparent =
                bytes.at(maskStart + maskStride * row + column / 8) & (0x80 >> (column % 8));
            size_t at = colourStart + colourStride * row + size_t(column) * 3;
            if (transparent) {
                ++image.transparent;
            } else {
                ++image.opaque;
                colours.insert(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16);
            }
        }
    image.colours = colours.size();
    return image;
}

TEST_F(AppletResourcesTest, IconGroupHoldsThreeTrueColourImagesLargestFirst) {
    std::vector<uint8_t> group = resourceBytes(109, RT_GROUP_ICON);
    // A 6-byte header and three 14-byte entries make 48 bytes. word() does not check its index,
    // and its last read, the third entry's id at 34 + 12 = 46, ends at byte 47.
    ASSERT_GE(group.size(), 6u + 3 * 14);
    auto word = [&](size_t at) { return uint16_t(group[at] | group[at + 1] << 8); };
    EXPECT_EQ(word(0), 0);
    EXPECT_EQ(word(2), 1) << "an icon, not a cursor";
    ASSERT_EQ(word(4), 3);

    const int sizes[] = {64, 48, 32};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        size_t entry = 6 + 14 * size_t(i);
        EXPECT_EQ(group[entry], sizes[i]);
        EXPECT_EQ(group[entry + 1], sizes[i]);
        EXPECT_EQ(word(entry + 6), 24);
        uint16_t imageId = word(entry + 12);
        EXPECT_EQ(imageId, i + 1);

        IconImage image = readIconImage(resourceBytes(imageId, RT_ICON));
        EXPECT_EQ(image.width, sizes[i]);
        EXPECT_EQ(image.height, sizes[i]);
        EXPECT_EQ(image.bitCount, 24);
        // A drawn picture: mostly opaque with transparent corners, and many colours.
        EXPECT_GT(image.opaque, image.transparent * 5);
        // An image with no transparent pixel would pass the ratio above, so this is checked apart.
        // At 32x32 the ratio allows at most 170 transparent pixels of 1024: 854 > 850 holds, while
        // 853 > 855 does not.
        EXPECT_GT(image.transparent, 0u);
        EXPECT_GT(image.colours, 20u);
    }
    EXPECT_NE(LoadIconW(applet_, MAKEINTRESOURCEW(109)), nullptr);
}

}  // namespace
}  // namespace pelmora::testing
