// The screen's font: the layout's widths are the drawn ones, the widths are those of a condensed
// face close to the device's dialog face, CJK text comes from the face behind it, and the
// dialog base units that follow from the font are the device's (6 x 13 at 96 dpi, twice that
// at 192).
#include <gtest/gtest.h>

#include "emulator/screen_render/canvas.h"
#include "emulator/screen_render/fonts.h"
#include "emulator/window/screen.h"
#include "emulator/window/text_metrics.h"

using namespace pelmora::emu::screen_render;

namespace {

TEST(Fonts, TheLayoutMeasuresWhatTheScreenDraws) {
    for (const char16_t* text : {u"Abbrechen", u"Search for Devices", u"\u641c\u7d22\u8bbe\u5907", u"", u"W"}) {
        for (int pixels : {11, 22}) {
            Canvas canvas(400, 40, 0xFFFFFF);
            const int drawn = canvas.text(0, 30, characters(std::u16string_view(text)), pixels, Weight::regular, 0x000000);
            EXPECT_EQ(pelmora::emu::window::textWidth(text, pixels), drawn);
        }
    }
}

TEST(Fonts, WidthsAreThoseOfACondensedFaceAndIdeographsAreAnEmWide) {
    // The device's dialog face at 11 pixels sets "Cancel" in about 33 pixels; a wide sans would
    // take 38.
    EXPECT_NEAR(pelmora::emu::window::textWidth(u"Cancel", 11), 33, 2);
    EXPECT_EQ(pelmora::emu::window::textWidth(u"\u8bbe", 11), 11);
    EXPECT_EQ(pelmora::emu::window::textWidth(u"\u8bbe", 22), 22);
    const Glyph& ideograph = Fonts::shared().glyph(U'\u8bbe', 11, Weight::regular);
    EXPECT_GT(ideograph.width * ideograph.height, 40) << "drawn, not an empty box";
    EXPECT_EQ(characters(std::u16string_view(u"\xd83d\xde00" u"a")), U"\U0001F600a");
    EXPECT_EQ(characters(std::u16string_view(u"\xd83d" u"a")), U"\uFFFDa");
}

TEST(Fonts, DialogBaseUnitsFollowTheFont) {
    pelmora::emu::window::Screen screen;
    EXPECT_EQ(screen.baseUnitX(), 6);
    EXPECT_EQ(screen.baseUnitY(), 13);
    ASSERT_TRUE(screen.setSize(480, 640));
    EXPECT_EQ(screen.baseUnitX(), 12);
    EXPECT_EQ(screen.baseUnitY(), 26);
}

}  // namespace
