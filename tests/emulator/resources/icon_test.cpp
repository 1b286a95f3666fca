// LoadIconW on the fixture's icon group, and damaged groups and images.
#include <gtest/gtest.h>

#include <deque>

#include "emulator/resources/icon.h"
#include "emulator/resources/resource_modules.h"
#include "platform/resources.h"
#include "resource_fixtures.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {
namespace {

using namespace emu::resources;

// The pattern make_test_icon draws; see fixtures/make_test_icon.cpp.
uint32_t expectedPixel(int size, int bitCount, int x, int y) {
    // The 4-bit image is a diagonal run through 16 palette colours. At x = 3, y = 2 the index is
    // 5, so red is 80, green is 255 - 80 = 175 and blue is 7, giving 0xFF50AF07.
    if (bitCount == 4) {
        const uint32_t i = (x + y) % 16;
        return 0xFF000000u | (16 * i) << 16 | (255 - 16 * i) << 8 | 7;
    }
    // Only the 32-bit image carries its own alpha; the others must come out opaque. At x = 1, y =
    // 2 of the 16-pixel, 32-bit image the result is 0x80081010. The factor 8 keeps the channels
    // within a byte up to size 32, where 8 * 31 = 248.
    const uint32_t alpha = bitCount == 32 ? 0x80 : 0xFF;
    return alpha << 24 | uint32_t(8 * x) << 16 | uint32_t(8 * y) << 8 | uint32_t(size);
}

TEST(Icons, LoadIconKeepsEveryImageOfTheGroup) {
    TempHandheld handheld;
    auto& modules = handheld.handheld().get<ResourceModules>();
    HMODULE module = modules.openDataFile(fixturePe);
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(109));
    ASSERT_NE(icon, nullptr);
    // A repeated load must return the handle already given out, not decode the group into a second
    // icon.
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(109)), icon) << "the same icon again";
    const Icon* images = modules.iconOf(icon);
    ASSERT_NE(images, nullptr);
    const struct {
        WORD id;
        int size, bitCount;
    } expected[] = {{1, 32, 24}, {2, 16, 32}, {3, 8, 4}};
    ASSERT_EQ(images->images.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const IconImage& image = images->images[i];
        const auto& e = expected[i];
        EXPECT_EQ(image.imageId, e.id);
        EXPECT_EQ(image.width, e.size);
        EXPECT_EQ(image.height, e.size);
        EXPECT_EQ(image.bitCount, e.bitCount);
        ASSERT_EQ(image.pixels.size(), size_t(e.size * e.size));
        // Mismatches are counted, so a wrongly decoded image gives one failure with a number
        // instead of up to 1024 separate ones.
        int wrong = 0;
        for (int y = 0; y < e.size; ++y)
            for (int x = 0; x < e.size; ++x)
                if (image.pixels[y * e.size + x] != expectedPixel(e.size, e.bitCount, x, y)) ++wrong;
        EXPECT_EQ(wrong, 0) << "image " << e.id;
    }
    // This has to follow the pixel checks: the decoded images go away with the module, so the
    // pointer in images must not be used from here on.
    modules.closeDataFile(module);
    EXPECT_EQ(modules.iconOf(icon), nullptr) << "icons go with their module";
}

TEST(Icons, LoadIconMisses) {
    TempHandheld handheld;
    auto& modules = handheld.handheld().get<ResourceModules>();
    HMODULE module = modules.openDataFile(fixturePe);
    const struct {
        HINSTANCE instance;
        LPCWSTR name;
        DWORD error;
    } cases[] = {
        {module, MAKEINTRESOURCEW(110), ERROR_RESOURCE_NAME_NOT_FOUND},
        {module, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(109), ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        // Cleared before each call, so that the code checked below comes from this call and not
        // from the case before.
        SetLastError(0);
        EXPECT_EQ(LoadIconW(c.instance, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A module handle is not taken for an icon handle; the lookup answers null.
    EXPECT_EQ(modules.iconOf(reinterpret_cast<HICON>(module)), nullptr);
}

// A set made of one group and the images given, attached to a made-up module.
class DamagedIcons : public ::testing::Test {
protected:
    // Builds a set with one icon group (type 14) named 109 and its images (type 3), attaches it to
    // module_ and loads the icon through the platform function. The ids in the images are the ones
    // the group refers to, so a test can leave one unmatched.
    HICON load(std::vector<uint8_t> group, std::vector<std::pair<WORD, std::vector<uint8_t>>> images) {
        auto set = std::make_shared<ResourceSet>();
        // The bytes move into kept_ before the entry is added, because the entry refers to them
        // there.
        kept_.push_back(std::move(group));
        set->add({ResourceName(WORD{14}), ResourceName(WORD{109}), 0x0409, kept_.back()});
        for (auto& [id, bytes] : images) {
            kept_.push_back(std::move(bytes));
            set->add({ResourceName(WORD{3}), ResourceName(id), 0x0409, kept_.back()});
        }
        // The order matters: add every entry, seal the set, and only then attach it for LoadIconW
        // to search.
        set->seal();
        handheld_.handheld().get<ResourceModules>().attach(module_, set);
        return LoadIconW(module_, MAKEINTRESOURCEW(109));
    }

    TempHandheld handheld_;
    HMODULE module_ = reinterpret_cast<HMODULE>(uintptr_t{0x5000});
    // Owns the bytes behind the entries for as long as the fixture lives. Adding to the end of a
    // deque leaves the earlier elements where they are, also when one test calls load many times.
    std::deque<std::vector<uint8_t>> kept_;
};

// Writes a 6-byte header (reserved, type 1 for icons, count) and one 14-byte entry for each id, so
// groupOf({1}) has 20 bytes. The ids must stay below 256, as only the low byte is stored. The
// entry's byte size field is left at 0.
std::vector<uint8_t> groupOf(std::initializer_list<WORD> ids) {
    std::vector<uint8_t> bytes = {0, 0, 1, 0, static_cast<uint8_t>(ids.size()), 0};
    for (WORD id : ids) {
        const uint8_t entry[14] = {2, 2, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, static_cast<uint8_t>(id), 0};
        bytes.insert(bytes.end(), std::begin(entry), std::end(entry));
    }
    return bytes;
}

// A 2 x 2 image of `bitCount` bits with the given header fields changed.
std::vector<uint8_t> imageOf(int bitCount, int32_t width = 2, int32_t doubleHeight = 4, uint32_t compression = 0,
                             uint32_t colours = 0) {
    // The layout is a 40-byte header, the palette, the colour rows and then the mask rows. The
    // header's height covers colour and mask together, hence 4 for an image 2 high. The width and
    // height arguments change only the header; the pixel data stays that of a 2 x 2 image.
    std::vector<uint8_t> bytes(40, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(doubleHeight));
    bytes[12] = 1;
    bytes[14] = static_cast<uint8_t>(bitCount);
    put32(16, compression);
    put32(32, colours);
    // Zero colours means the full palette for the depth: 16 entries, or 64 bytes, at 4 bits. With
    // colours = 2 it is 8 bytes. Depths above 8 bits get no palette.
    if (bitCount <= 8) bytes.resize(bytes.size() + 4 * (colours ? colours : 1u << bitCount), 0x40);
    // Rows are padded to 32 bits: two pixels of 24 bits take 48 bits and so 8 bytes, two of 4 bits
    // take 4 bytes. A mask row also takes 4, which makes imageOf(24) 40 + 16 + 8 = 64 bytes.
    const size_t row = ((2 * bitCount + 31) / 32) * 4;
    bytes.resize(bytes.size() + 2 * row + 2 * 4, 0);
    return bytes;
}

TEST_F(DamagedIcons, SoundGroupLoads) {
    // Shows that the builders make an icon that loads, so the refusals in the next test come from
    // the damage and not from the builders.
    HICON icon = load(groupOf({1}), {{1, imageOf(24)}});
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(handheld_.handheld().get<ResourceModules>().iconOf(icon)->images.at(0).width, 2);
}

TEST_F(DamagedIcons, IsRefused) {
    auto cut = imageOf(24);
    // Takes one byte off the last mask row, leaving 63 of 64 bytes.
    cut.resize(cut.size() - 1);
    auto cutGroup = groupOf({1});
    // Leaves the header, which still counts one image, and only 4 of that entry's 14 bytes.
    cutGroup.resize(10);
    auto palettePixel = imageOf(4, 2, 4, 0, 2);  // pixels of index 15, the palette has 2
    // Pixels begin at 48, after the 40-byte header and two palette entries of 4 bytes. The fill
    // covers one stored row, and each 0xFF byte holds two pixels of index 15.
    std::fill(palettePixel.begin() + 48, palettePixel.begin() + 52, 0xFF);
    const struct {
        const char* what;
        std::vector<uint8_t> group;
        std::vector<uint8_t> image;
    } cases[] = {
        {"group names a missing image", groupOf({2}), imageOf(24)},
        {"group of no images", groupOf({}), imageOf(24)},
        {"group cut", cutGroup, imageOf(24)},
        {"group of cursors", {0, 0, 2, 0, 0, 0}, imageOf(24)},
        {"image cut", groupOf({1}), cut},
        {"image compressed", groupOf({1}), imageOf(24, 2, 4, 1)},
        {"image of 16 bits", groupOf({1}), imageOf(16)},
        {"image wider than any icon", groupOf({1}), imageOf(24, 100000)},
        {"image of no width", groupOf({1}), imageOf(24, 0)},
        {"image of negative height", groupOf({1}), imageOf(24, 2, -4)},
        {"image of odd double height", groupOf({1}), imageOf(24, 2, 3)},
        {"palette larger than the depth allows", groupOf({1}), imageOf(4, 2, 4, 0, 17)},
        {"pixel outside its palette", groupOf({1}), palettePixel},
        {"not a bitmap", groupOf({1}), std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10}},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(load(c.group, {{1, c.image}}), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << c.what;
    }
}

}  // namespace
}  // namespace pelmora::testing
