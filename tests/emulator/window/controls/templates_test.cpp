// Templates and menu resources as the window tests build them, read by the one template and
// menu parser the window system uses: whole they give the dialog and the menu, cut short they
// are refused without reading past their end.
#include <gtest/gtest.h>

#include "emulator/window/menu.h"
#include "emulator/window/resource_source.h"
#include "support/dialog_builder.h"

using namespace pelmora::testing;
using namespace pelmora::emu::window;
namespace resources = pelmora::emu::resources;

TEST(Templates, WholeTemplateParsesAndEveryShorterCutIsRefused) {
    DialogBuilder builder(0x80C00AC0, 0, 0, 132, 64, u"Port");
    builder.item(0x80, 1, 0x50010001, 12, 45, 50, 14, u"OK").item(0x85, 1008, 0x50210103, 20, 31, 89, 95);
    auto bytes = builder.bytes();
    auto parsed = resources::parseDialogTemplate(bytes);
    EXPECT_EQ(parsed.faceName, u"MS Shell Dlg");
    ASSERT_EQ(parsed.items.size(), 2u);
    EXPECT_EQ(itemClassName(parsed.items[1].windowClass), std::optional<std::u16string>(u"ComboBox"));
    EXPECT_EQ(parsed.items[0].text.value.text(), u"OK");
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<BYTE> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(resources::parseDialogTemplate(shorter), resources::MalformedResource) << cut;
    }
}

TEST(Templates, ItemClassesByAtomAndByName) {
    using resources::NameOrNumber;
    using resources::ResourceName;
    struct Case {
        NameOrNumber windowClass;
        std::optional<std::u16string> name;
    } cases[] = {
        {{true, ResourceName(WORD{0x80})}, u"Button"},
        {{true, ResourceName(WORD{0x85})}, u"ComboBox"},
        {{true, ResourceName(std::u16string(u"EDIT"))}, u"Edit"},
        {{true, ResourceName(std::u16string(u"SysListView32"))}, u"SysListView32"},
        {{true, ResourceName(WORD{0x86})}, std::nullopt},  // no predefined class
        {{false, ResourceName()}, std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(itemClassName(c.windowClass), c.name);
}

TEST(Templates, MenuResourceBuildsTheMenuAndCutShortIsRefused) {
    auto bytes = buildMenuResource({{u"Menu", 0, 0, {{u"Bind", 3038}}}, {u"Search", 3001}});
    MenuTable menus;
    HMENU menu = menus.fromTemplate(resources::parseMenuTemplate(bytes));
    ASSERT_EQ(menus.find(menu)->items.size(), 2u);
    EXPECT_TRUE(menus.find(menu)->items[0].popup);
    EXPECT_EQ(menus.itemByCommand(menu, 3038)->text, u"Bind");
    EXPECT_EQ(menus.itemByCommand(menu, 3001)->text, u"Search");
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<BYTE> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(resources::parseMenuTemplate(shorter), resources::MalformedResource) << cut;
    }
}
