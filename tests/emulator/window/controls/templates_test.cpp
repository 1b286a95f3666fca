// Templates and menu resources cut short are refused without reading past their end.
#include <gtest/gtest.h>

#include "emulator/window/dialog_template.h"
#include "emulator/window/menu.h"
#include "support/dialog_builder.h"

using namespace pelmora::testing;
using namespace pelmora::emu::window;

// The builder's output must parse whole, and then every proper prefix of it must be refused. No
// font is passed in here, so the expected name comes from the builder. The class codes 0x80 and
// 0x85 are the predefined button and combo box, which the parser turns into class names.
TEST(Templates, WholeTemplateParsesAndEveryShorterCutIsRefused) {
    DialogBuilder builder(0x80C00AC0, 0, 0, 132, 64, u"Port");
    builder.item(0x80, 1, 0x50010001, 12, 45, 50, 14, u"OK").item(0x85, 1008, 0x50210103, 20, 31, 89, 95);
    auto bytes = builder.bytes();
    auto parsed = parseDialogTemplate(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->font, u"MS Shell Dlg");
    ASSERT_EQ(parsed->items.size(), 2u);
    EXPECT_EQ(parsed->items[1].className, u"ComboBox");
    EXPECT_EQ(parsed->items[0].text, u"OK");
    // Starts at 0, the empty input, and stops one byte short of the whole. Each prefix gets its
    // own vector, so its size is exactly what the parser may read.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<BYTE> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(parseDialogTemplate(shorter)) << cut;
    }
}

TEST(Templates, MenuResourceCutShortIsRefused) {
    auto bytes = buildMenuResource({{u"Menu", 0, 0, {{u"Bind", 3038}}}, {u"Search", 3001}});
    MenuTable menus;
    auto menu = menus.fromResource(bytes);
    ASSERT_TRUE(menu);
    // Counts the top level only; Bind sits inside the first item's popup, yet the lookup by
    // command below reaches it.
    ASSERT_EQ(menus.find(*menu)->items.size(), 2u);
    EXPECT_EQ(menus.itemByCommand(*menu, 3038)->text, u"Bind");
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<BYTE> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(menus.fromResource(shorter)) << cut;
    }
}
