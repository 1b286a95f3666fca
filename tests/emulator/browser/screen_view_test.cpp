// The screen as the page gets it: password edits masked, whatever a control says of itself,
// and the navigation bar's title and ok taken from the window in front.
#include <gtest/gtest.h>

#include "emulator/screen_render/screen_view.h"
#include "handheld_with_dialog.h"

using pelmora::emu::screen_render::currentScreenView;
using pelmora::emu::screen_render::screenView;
using pelmora::testing::HandheldWithDialog;

namespace {
// Searches depth first and returns a pointer into the JSON it was given, so that JSON must outlive
// the result. A node without an id reads as -1 and one without a kind as empty, and neither is
// taken for a control. Null means that no node in this tree matched.
const nlohmann::json* findControl(const nlohmann::json& window, int id) {
    if (window.value("id", -1) == id && window.value("kind", "") != "") return &window;
    if (const auto children = window.find("children"); children != window.end())
        for (const auto& child : *children)
            if (const auto* found = findControl(child, id)) return found;
    return nullptr;
}
}  // namespace

TEST(ScreenView, APasswordEditArrivesMaskedAndTheNavigationBarNamesTheDialog) {
    HandheldWithDialog handheld;
    // The PIN has to be in the dialog itself first, or its absence from the view would prove
    // nothing.
    ASSERT_TRUE(handheld.run("type 1013 4711\nwait\n"));
    ASSERT_EQ(handheld.text(HandheldWithDialog::password), u"4711") << "the dialog holds what was typed";

    const auto view = currentScreenView();
    const std::string sent = view.dump();
    // Looks through the whole dumped view and not just the edit's text, so a PIN copied into a
    // title or some other field is caught too.
    const bool pinSent = sent.find("4711") != std::string::npos;
    EXPECT_FALSE(pinSent) << "the typed PIN is in what the page gets";
    const nlohmann::json* edit = nullptr;
    // Keeps the first match across the top-level windows. The pointer leads into view, which lives
    // to the end of the test.
    for (const auto& window : view["windows"])
        if (!edit) edit = findControl(window, HandheldWithDialog::password);
    ASSERT_NE(edit, nullptr) << sent;
    EXPECT_EQ((*edit)["text"], "****");
    EXPECT_EQ((*edit)["password"], true);
    EXPECT_EQ(view["navigation"]["title"], "Pairing");
    EXPECT_EQ(view["navigation"]["ok"], true) << "a dialog closes with ok";
}

TEST(ScreenView, MasksAPasswordEditThatDescribesItsTextInClear) {
    // The snapshot is written by hand, with the password edit giving its text in clear. "9é31" is
    // four characters but five bytes in UTF-8, so a mask counted in bytes would come out as five
    // asterisks.
    const auto view = screenView({{"screen", {{"width", 240}, {"height", 320}}},
                                  {"windows", {{{"kind", "property sheet"}, {"text", "Bluetooth"},
                                                {"children", {{{"kind", "edit"}, {"password", true}, {"text", "9é31"}},
                                                              {{"kind", "edit"}, {"text", "COM5"}}}}},
                                               {{"kind", "menu bar"}, {"text", ""}}}}});
    const auto& children = view["windows"][0]["children"];
    EXPECT_EQ(children[0]["text"], "****") << "one mask a character";
    EXPECT_EQ(children[1]["text"], "COM5") << "other edits show their text";
    EXPECT_EQ(view["navigation"]["title"], "Bluetooth") << "the menu bar is not the window in front";
    EXPECT_EQ(view["navigation"]["ok"], true);
}

TEST(ScreenView, ASheetWithoutCaptionIsTitledByTheScreenBelowIt) {
    // Windows are listed from the back to the front, with the menu bar last. The title falls
    // through the sheet's empty caption to "Settings" of handle 1, while the handle stays 2: title
    // and ok may come from different windows.
    const auto view = screenView({{"screen", {{"width", 240}, {"height", 320}}},
                                  {"windows", {{{"kind", "control panel"}, {"text", "Settings"}, {"handle", 1}},
                                               {{"kind", "property sheet"}, {"text", ""}, {"handle", 2}},
                                               {{"kind", "menu bar"}, {"text", "Menu"}, {"handle", 3}}}}});
    EXPECT_EQ(view["navigation"]["title"], "Settings");
    EXPECT_EQ(view["navigation"]["handle"], 2) << "ok belongs to the sheet in front";
    EXPECT_EQ(view["navigation"]["ok"], true);
}

TEST(ScreenView, AnEmptyScreenHasNoTitle) {
    const auto view = screenView({{"screen", {{"width", 240}, {"height", 320}}}, {"windows", nlohmann::json::array()}});
    EXPECT_EQ(view["navigation"]["title"], "");
    EXPECT_EQ(view["navigation"]["ok"], false);
}
