// The screen drawn from a view as the window system describes it: pictures of the screen's own
// size, a password edit drawn as stars whatever it holds, text cut at its control (and ended
// with "..." in a list view), what does not fit listed with where it is, and the parts the
// window system places (tabs, soft keys, message box buttons) drawn where it says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "emulator/screen_render/screen_painter.h"
#include "emulator/screen_render/text_layout.h"

using nlohmann::json;
using namespace pelmora::emu::screen_render;

namespace {

// The window system's form of a rectangle: a corner and a size, in screen pixels. The tests read
// the canvas at the same coordinates they give a control, so a child's rectangle is not relative
// to its dialog.
json rect(int x, int y, int width, int height) { return {{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }

// One dialog filling the screen below the navigation bar, holding `controls`.
json viewWith(json controls, int width = 240, int height = 320) {
    json dialog{{"kind", ""}, {"class", "Dialog"}, {"text", "Dialog"}, {"dialog", true}, {"enabled", true},
                {"rect", rect(0, 26, width, height - 26)}, {"children", std::move(controls)}};
    // json::array keeps the single dialog a list of one window; bare braces around one json value
    // can be taken as a copy of that value instead.
    return {{"screen", {{"width", width}, {"height", height}}},
            {"windows", json::array({dialog})},
            {"navigation", {{"title", "Dialog"}, {"ok", true}}}};
}

// True as soon as one pixel is not exactly white, so faint text edges, borders and fills count as
// ink too. It is therefore useful only where the background is white. The loops stop before
// right() and bottom(), and an empty area has no ink.
bool inked(const Canvas& canvas, const Rect& area) {
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (canvas.at(x, y) != 0xFFFFFF) return true;
    return false;
}

// Keeps the order of the overflows, so comparing the whole list checks the order and also that
// nothing else was listed.
std::vector<std::string> listed(const ScreenPicture& picture) {
    std::vector<std::string> out;
    for (const auto& overflow : picture.overflows) out.push_back(overflow.control + ": " + overflow.text);
    return out;
}

TEST(ScreenPainter, PicturesHaveTheScreensSizeAndTheBarsScaleOnVgaScreens) {
    const struct {
        // barHeight is the expected height of the navigation bar: 26 pixels where the shorter side
        // is 240, and 52 where it is 480.
        int width, height, barHeight;
    } cases[] = {{240, 320, 26}, {320, 240, 26}, {240, 240, 26}, {480, 640, 52}, {640, 480, 52}, {480, 800, 52}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto picture = renderScreen(viewWith(json::array(), c.width, c.height), {});
        ASSERT_EQ(picture.canvas.width(), c.width);
        ASSERT_EQ(picture.canvas.height(), c.height);
        // Probes two pixels inside the bar's lower edge and two below it. For 480x640 that is y 50
        // and y 54, so a bar left at 26 pixels fails the first probe.
        const Colour inBar = picture.canvas.at(c.width / 2, c.barHeight - 2);
        // A Colour holds red in bits 16 to 23 and blue in the lowest byte. Comparing the two
        // leaves the exact shade of the bar free.
        EXPECT_GT(inBar & 0xFF, (inBar >> 16) & 0xFF) << "a blue bar";
        EXPECT_EQ(picture.canvas.at(c.width / 2, c.barHeight + 2), 0xFFFFFFu);
    }
}

TEST(ScreenPainter, APasswordEditIsDrawnAsStarsWhateverItsTextIs) {
    // Returns every pixel of the picture, so two equal results mean that the whole screens are
    // alike and not just the edit's text.
    const auto edit = [](bool password, const char* text) {
        json control{{"kind", "edit"}, {"id", 1013}, {"text", text}, {"rect", rect(40, 100, 150, 20)}, {"style", 0}};
        // The key is left out for an ordinary edit instead of being set to false.
        if (password) control["password"] = true;
        return renderScreen(viewWith(json::array({control})), {}).canvas.pixels();
    };
    EXPECT_EQ(edit(true, "1234"), edit(false, "****"));
    // Each of the two characters takes two bytes in UTF-8, so counting bytes would draw four
    // stars.
    EXPECT_EQ(edit(true, "\xc3\xa9\xc3\xa9"), edit(false, "**")) << "a star a character, not a byte";
    // Guards the comparisons above: they would also hold if an edit's text were not drawn at all.
    EXPECT_NE(edit(true, "1234"), edit(false, "1234"));
}

TEST(ScreenPainter, TextIsCutAtItsControlAndWhatDoesNotFitIsListed) {
    // Two controls are too small for their text and two are not. The long label exceeds a button
    // 53 pixels wide, and the prompt needs more lines than fit in 26 pixels. "&OK" and "Fits" must
    // stay out of the list.
    const json controls = json::array({
        {{"kind", "button"}, {"id", 1015}, {"text", "Abbrechen und nochmals"}, {"rect", rect(20, 60, 53, 29)}, {"style", 0}},
        {{"kind", "button"}, {"id", 1014}, {"text", "&OK"}, {"rect", rect(100, 60, 53, 29)}, {"style", 0}},
        {{"kind", "static"}, {"id", 1016}, {"align", "left"}, {"style", 0},
         {"text", "A long prompt that needs more lines than the static has room for"}, {"rect", rect(20, 120, 100, 26)}},
        {{"kind", "static"}, {"id", 1017}, {"align", "left"}, {"style", 0}, {"text", "Fits"}, {"rect", rect(20, 200, 100, 14)}},
    });
    const auto picture = renderScreen(viewWith(controls), {});
    EXPECT_EQ(listed(picture), (std::vector<std::string>{
                                   "button 1015: Abbrechen und nochmals",
                                   "static 1016: A long prompt that needs more lines than the static has room for"}));
    EXPECT_EQ(picture.overflows.front().window, "Dialog");
    // Nothing of the button's text beyond the button, nor of the static's below it.
    EXPECT_FALSE(inked(picture.canvas, {0, 60, 20, 29}));
    // The button covers x 20 to 72 and the next one starts at 100, so this strip of 27 pixels has
    // to stay white.
    EXPECT_FALSE(inked(picture.canvas, {73, 60, 27, 29}));
    // The static ends at 120 + 26 = 146 and the next one starts at 200, which leaves 54 rows that
    // text running on would mark.
    EXPECT_FALSE(inked(picture.canvas, {0, 146, 240, 54}));
    // Without this, a static whose text was never drawn would satisfy the check below it.
    EXPECT_TRUE(inked(picture.canvas, {20, 120, 100, 26}));
}

TEST(ScreenPainter, ListViewCellsAndHeadersEndWithAnEllipsisInTheirColumn) {
    const json list{{"kind", "list view"}, {"id", 1011}, {"style", 0}, {"rect", rect(5, 40, 230, 120)},
                    {"columns", json::array({{{"text", "Anschlussbezeichnung"}, {"width", 60}}, {{"text", ""}, {"width", 100}}})},
                    {"rows", json::array({{{"cells", {"Barcode Scanner (Port A)", ""}}, {"selected", false}},
                                          {{"cells", {"GPS", ""}}, {"selected", true}}})},
                    {"headerHeight", 18}, {"rowHeight", 16}};
    // The list reports the full texts, not the shortened ones, and tells a header from a cell by
    // its column and row numbers.
    const auto picture = renderScreen(viewWith(json::array({list})), {});
    EXPECT_EQ(listed(picture), (std::vector<std::string>{"list view 1011 header 0: Anschlussbezeichnung",
                                                         "list view 1011 row 0 cell 0: Barcode Scanner (Port A)"}));
    // The second column of the first row stays empty: the first cell ends inside its own.
    const int firstRow = 41 + 18;
    // The list starts at (5, 40) and its content one pixel further in. With a header of 18 pixels
    // the first row begins at y 59, and the second column at x 66.
    EXPECT_FALSE(inked(picture.canvas, {6 + 60, firstRow, 100, 16}));
    EXPECT_TRUE(inked(picture.canvas, {6, firstRow, 60, 16}));
    // The selected row is filled across its columns.
    EXPECT_EQ(picture.canvas.at(6 + 60 + 50, firstRow + 16 + 8), 0x1D52B8u);
    // A text that fits comes back unchanged, without an ellipsis.
    EXPECT_EQ(ellipsized(U"Barcode Scanner", 1000, {}), U"Barcode Scanner");
    // The limit is exactly the width of the expected result, so a line as wide as its limit still
    // fits.
    EXPECT_EQ(ellipsized(U"Barcode Scanner", lineWidth(U"Barcode...", {}), {}), U"Barcode...");
}

TEST(ScreenPainter, SoftKeysAndMessageBoxButtonsAreDrawnWhereTheWindowSystemPlacesThem) {
    json view = viewWith(json::array());
    // The bar takes the last 26 rows of the screen, 294 to 319. The two keys have rectangles of
    // the same size, which the brightness comparison at the end relies on.
    view["windows"].push_back({{"kind", "menu bar"}, {"rect", rect(0, 294, 240, 26)},
                               {"softKeys", json::array({{{"text", "Menu"}, {"enabled", true}}, {{"text", "Bind"}, {"enabled", false}}})},
                               {"keyRects", json::array({rect(0, 294, 102, 26), rect(138, 294, 102, 26)})},
                               {"openMenu", -1}});
    // defaultButton 1 selects the first button, the one at x 30, so it is not an index counted
    // from zero.
    view["windows"].push_back({{"kind", "message box"}, {"rect", rect(10, 90, 220, 110)}, {"caption", "Pelmora"},
                               {"text", "Soft reset"}, {"buttons", {1, 2}}, {"defaultButton", 1},
                               {"buttonRects", json::array({rect(30, 160, 60, 22), rect(150, 160, 60, 22)})}});
    const auto picture = renderScreen(view, {});
    // The default button has a border of two pixels, the other one of one; none between them.
    EXPECT_EQ(picture.canvas.at(30 + 1, 160 + 11), 0x000000u);
    EXPECT_EQ(picture.canvas.at(150, 160 + 11), 0x000000u);
    // The pixel just inside the left edge tells the borders apart: it is black at x 31 for the
    // default button and white at x 151 for this one.
    EXPECT_EQ(picture.canvas.at(150 + 1, 160 + 11), 0xFFFFFFu);
    // The buttons end at x 90 and start again at 150. This strip lies between them with five
    // pixels to spare on either side.
    EXPECT_FALSE(inked(picture.canvas, {95, 160, 50, 22}));
    // A disabled soft key is drawn fainter than an enabled one: less white in its text.
    const auto redness = [&](const Rect& area) {
        // Adds up the red channel over the area. White text on a blue bar raises the sum, and
        // fainter text raises it less. Sums can be compared only between areas of equal size.
        long sum = 0;
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x) sum += long(picture.canvas.at(x, y) >> 16);
        return sum;
    };
    EXPECT_GT(redness({0, 294, 102, 26}), redness({138, 294, 102, 26}));
}

TEST(ScreenPainter, ThePropertySheetsTabsAreDrawnInTheirRectangles) {
    json view = viewWith(json::array());
    // Replaces the dialog, so that the property sheet is the only window. Its tabs lie along its
    // bottom edge, as 274 + 20 and 26 + 268 both give 294. activeTab counts from zero, so 1 is
    // "Settings".
    view["windows"] = json::array({{{"kind", "property sheet"}, {"rect", rect(0, 26, 240, 268)}, {"tabs", {"Devices", "Settings"}},
                                    {"tabRects", json::array({rect(0, 274, 60, 20), rect(60, 274, 60, 20)})},
                                    {"activeTab", 1}}});
    const auto picture = renderScreen(view, {});
    EXPECT_EQ(picture.canvas.at(30, 276), 0xD4D0C8u) << "the inactive tab";
    EXPECT_EQ(picture.canvas.at(61, 276), 0xFFFFFFu) << "the active tab";
    // x 59 is the last column of the first tab, whose rectangle covers 0 to 59.
    EXPECT_EQ(picture.canvas.at(59, 290), 0x808080u) << "the line between them";
    EXPECT_EQ(picture.canvas.at(200, 276), 0xFFFFFFu) << "nothing beyond the last tab";
}

TEST(ScreenPainter, AHandheldThatIsOffIsABlackScreen) {
    // The view still describes a bar and a dialog. The two points would lie in the blue bar and in
    // the white dialog if the screen were on.
    RenderOptions off;
    off.poweredOn = false;
    const auto picture = renderScreen(viewWith(json::array()), off);
    EXPECT_EQ(picture.canvas.at(0, 0), 0x000000u);
    EXPECT_EQ(picture.canvas.at(120, 300), 0x000000u);
}

}  // namespace
