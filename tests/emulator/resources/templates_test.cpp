// Menu and dialog templates as windres writes them, and damaged ones.
#include <gtest/gtest.h>

#include "emulator/resources/dialog_template.h"
#include "emulator/resources/menu_template.h"
#include "emulator/resources/pe_resources.h"
#include "emulator/text/case_folding.h"
#include "resource_fixtures.h"

namespace pelmora::testing {
namespace {

using namespace emu::resources;

// Each test gets a freshly read set. The spans that resource() hands out point into the storage of
// that set, so set_ has to live as long as they are used.
class Templates : public ::testing::Test {
protected:
    ByteSpan resource(WORD type, WORD id) {
        const auto* entry = entryOf(*set_, type, ResourceName(id));
        // Throwing names the real cause. An empty span would instead look like a template the
        // parser refuses.
        if (!entry) throw std::runtime_error("fixture resource missing");
        return entry->data;
    }
    std::shared_ptr<const ResourceSet> set_ = readPeResources(fileBytes(fixturePe));
};

// Covers the nesting of a plain menu. Items of an inner popup must not leak into the outer list:
// "Menu" has four entries, namely two commands, a separator and the popup "More", whose single
// item is counted only inside it.
TEST_F(Templates, PlainMenuWithPopupsAndFlags) {
    const MenuTemplate menu = parseMenuTemplate(resource(4, 3037));
    EXPECT_FALSE(menu.extended);
    ASSERT_EQ(menu.items.size(), 2u);

    const MenuItem& popup = menu.items[0];
    EXPECT_TRUE(popup.popup);
    EXPECT_EQ(popup.text, u"Menu");
    // The sizes are asserted, not just expected, because the lines after them index into the
    // lists.
    ASSERT_EQ(popup.items.size(), 4u);
    EXPECT_EQ(popup.items[0].id, 3038u);
    EXPECT_EQ(popup.items[0].text, u"Bind");
    EXPECT_FALSE(popup.items[0].grayed());
    EXPECT_EQ(popup.items[1].id, 3002u);
    EXPECT_TRUE(popup.items[1].grayed());
    EXPECT_TRUE(popup.items[2].separator());
    // An item that is merely grayed must not pass for a separator.
    EXPECT_FALSE(popup.items[1].separator());
    const MenuItem& nested = popup.items[3];
    ASSERT_TRUE(nested.popup);
    EXPECT_EQ(nested.text, u"More");
    ASSERT_EQ(nested.items.size(), 1u);
    EXPECT_EQ(nested.items[0].id, 3003u);
    EXPECT_TRUE(nested.items[0].checked());

    const MenuItem& search = menu.items[1];
    EXPECT_FALSE(search.popup);
    EXPECT_EQ(search.id, 3001u);
    EXPECT_EQ(search.text, u"Search");
    EXPECT_EQ(search.flags, 0u) << "MF_END is not an item flag";
}

// In the extended format a popup also has an id and a help id. Graying is stored as a state here
// instead of an item flag, yet grayed() answers for both formats.
TEST_F(Templates, ExtendedMenu) {
    const MenuTemplate menu = parseMenuTemplate(resource(4, 200));
    EXPECT_TRUE(menu.extended);
    ASSERT_EQ(menu.items.size(), 2u);
    const MenuItem& popup = menu.items[0];
    EXPECT_TRUE(popup.popup);
    EXPECT_EQ(popup.id, 10u);
    EXPECT_EQ(popup.helpId, 99u);
    EXPECT_EQ(popup.text, u"Pop");
    ASSERT_EQ(popup.items.size(), 3u);
    EXPECT_EQ(popup.items[0].id, 11u);
    EXPECT_EQ(popup.items[0].text, u"Alpha");
    EXPECT_TRUE(popup.items[1].separator());
    EXPECT_EQ(popup.items[2].id, 12u);
    EXPECT_TRUE(popup.items[2].grayed()) << "state MFS_GRAYED";
    EXPECT_EQ(menu.items[1].id, 13u);
    EXPECT_EQ(menu.items[1].text, u"Last");
}

TEST_F(Templates, PlainDialogWithFontAndItems) {
    const DialogTemplate dialog = parseDialogTemplate(resource(5, 110));
    EXPECT_FALSE(dialog.extended);
    EXPECT_EQ(dialog.style, 0x80C00AC0u);
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(std::make_tuple(dialog.x, dialog.y, dialog.cx, dialog.cy), std::make_tuple(0, 0, 132, 64));
    EXPECT_FALSE(dialog.menu.present);
    EXPECT_FALSE(dialog.windowClass.present);
    EXPECT_EQ(dialog.title, u"");
    EXPECT_TRUE(dialog.hasFont);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.faceName, u"MS Shell Dlg");

    // One row per control in template order. className is compared only when atom is empty, that
    // is, for a class that is not predefined.
    struct Expected {
        DWORD id;
        DWORD style;
        // Signed, because a control may start outside the dialog: the label in the last row has x
        // = -6, which is stored as 0xFFFA.
        int16_t x, y, cx, cy;
        std::optional<WORD> atom;
        std::u16string className;  // when not predefined
        std::u16string text;
    } expected[] = {
        {1, 0x50010001, 12, 45, 50, 14, class_atom::button, u"", u""},
        {1008, 0x50210103, 20, 31, 89, 95, class_atom::comboBox, u"", u""},
        {1011, 0x50810801, 7, 36, 147, 99, std::nullopt, u"SYSLISTVIEW32", u""},
        {40043, 0x50020000, -6, 4, 118, 20, class_atom::staticText, u"", u"L\u00ebbel"},
    };
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(dialog.items.size(), std::size(expected));
    for (size_t i = 0; i < dialog.items.size(); ++i) {
        const DialogItem& item = dialog.items[i];
        const Expected& e = expected[i];
        EXPECT_EQ(item.id, e.id) << i;
        EXPECT_EQ(item.style, e.style) << i;
        EXPECT_EQ(std::make_tuple(item.x, item.y, item.cx, item.cy), std::make_tuple(e.x, e.y, e.cx, e.cy)) << i;
        EXPECT_EQ(predefinedClassAtom(item.windowClass), e.atom) << i;
        if (!e.atom) {
            // Upper-cased first, so the spelling stored in the template doesn't matter. text() is
            // reached only for a class given by name, not by number.
            EXPECT_EQ(emu::upperCasedAscii(item.windowClass.value.text()), e.className) << i;
        }
        // A text that is absent counts as empty here.
        EXPECT_EQ(item.text.present ? item.text.value.text() : u"", e.text) << i;
        EXPECT_TRUE(item.creationData.empty()) << i;
    }
}

// A predefined class may be stored as a number or spelled out. The first item has the name, as
// isNumber() shows, and predefinedClassAtom must still map it to the same atom, so users of the
// template need not care which form was used.
TEST_F(Templates, ControlClassGivenByName) {
    const DialogTemplate dialog = parseDialogTemplate(resource(5, 104));
    ASSERT_EQ(dialog.items.size(), 4u);
    EXPECT_EQ(dialog.items[0].id, 1013u);
    EXPECT_FALSE(dialog.items[0].windowClass.isNumber());
    EXPECT_EQ(predefinedClassAtom(dialog.items[0].windowClass), class_atom::edit);
    EXPECT_EQ(dialog.items[0].style, 0x508100A0u);
    EXPECT_EQ(predefinedClassAtom(dialog.items[3].windowClass), class_atom::staticText);
}

// Without a font the template has no font fields at all, so the items follow directly after the
// title. Reading a font anyway would shift the single item, whose id and text are checked at the
// end.
TEST_F(Templates, DialogWithoutFontWithCaptionMenuAndClass) {
    const DialogTemplate dialog = parseDialogTemplate(resource(5, 120));
    EXPECT_FALSE(dialog.hasFont);
    EXPECT_EQ(dialog.title, u"Titel \u20ac");
    ASSERT_TRUE(dialog.menu.present);
    EXPECT_EQ(emu::upperCasedAscii(dialog.menu.value.text()), u"MAINMENU");
    ASSERT_TRUE(dialog.windowClass.present);
    EXPECT_EQ(emu::upperCasedAscii(dialog.windowClass.value.text()), u"MYDIALOGCLASS");
    EXPECT_EQ(std::make_tuple(dialog.x, dialog.y, dialog.cx, dialog.cy), std::make_tuple(10, 20, 30, 40));
    ASSERT_EQ(dialog.items.size(), 1u);
    EXPECT_EQ(dialog.items[0].id, 7u);
    EXPECT_EQ(dialog.items[0].text.value.text(), u"Go");
}

// Help ids and the font's weight, italic and charset exist only in the extended format, which also
// orders the item fields differently. Distinct values for each field make a mix-up visible.
TEST_F(Templates, ExtendedDialog) {
    const DialogTemplate dialog = parseDialogTemplate(resource(5, 105));
    EXPECT_TRUE(dialog.extended);
    EXPECT_EQ(dialog.helpId, 4242u);
    EXPECT_EQ(dialog.style, 0x80C00AC0u);
    EXPECT_EQ(dialog.exStyle, 8u);
    EXPECT_TRUE(dialog.hasFont);
    EXPECT_EQ(dialog.pointSize, 9);
    EXPECT_EQ(dialog.weight, 700);
    EXPECT_EQ(dialog.italic, 1);
    EXPECT_EQ(dialog.charset, 2);
    EXPECT_EQ(dialog.faceName, u"Tahoma");
    ASSERT_EQ(dialog.items.size(), 1u);
    const DialogItem& item = dialog.items[0];
    EXPECT_EQ(item.id, 1013u);
    EXPECT_EQ(item.exStyle, 0x200u);
    EXPECT_EQ(item.helpId, 77u);
    EXPECT_EQ(item.text.value.text(), u"Name");
    EXPECT_EQ(predefinedClassAtom(item.windowClass), class_atom::edit);
}

// Builds a template from 16-bit words.
std::vector<uint8_t> words(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        // Low byte first, as templates are stored: 0x5000 becomes 00 50.
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

TEST(TemplateDamage, MalformedMenusAreRefused) {
    // A plain template is a version word, an offset word and then flags, id and text for each
    // item. 0x80 marks the last item of a list and 0x10 a popup, which has no id. So 0x90 opens a
    // list that must follow but doesn't, and in "no end flag" the reading runs off the end after
    // B. In the extended header the offset must at least skip the 4-byte help id, which 2 does
    // not.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"header only", words({0, 0})},
        {"unknown version", words({7, 0, 0, 1, 'A', 0})},
        {"offset past the end", words({0, 0x4000, 0x80, 1, 'A', 0})},
        {"no end flag", words({0, 0, 0, 1, 'A', 0, 0, 2, 'B', 0})},
        {"text without terminator", words({0, 0, 0x80, 1, 'A', 'B'})},
        {"popup without items", words({0, 0, 0x90, 'P', 0})},
        {"extended offset too short", words({1, 2, 0, 0})},
        {"extended item cut", words({1, 4, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& [what, bytes] : cases) EXPECT_THROW(parseMenuTemplate(bytes), MalformedResource) << what;

    // Popups nested far deeper than any menu bar goes.
    std::vector<uint16_t> deep = {0, 0};
    // Each popup is the last item of its list and contains the next one, giving 1000 levels in
    // about 6000 bytes. A parser that recursed without a limit would use up stack according to
    // what the file says.
    for (int i = 0; i < 1000; ++i) deep.insert(deep.end(), {0x90, 'P', 0});
    std::vector<uint8_t> deepBytes;
    // Same byte order as words(), which accepts only a fixed list and so can't take this vector.
    for (uint16_t v : deep) deepBytes.insert(deepBytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    EXPECT_THROW(parseMenuTemplate(deepBytes), MalformedResource) << "nested too deeply";
}

TEST(TemplateDamage, MalformedDialogsAreRefused) {
    // style, ex style, count 1, geometry, no menu, no class, title "", then one item.
    const std::vector<uint8_t> good = words({0x0000, 0x8000, 0, 0, 1, 0, 0, 10, 10, 0, 0, 0,
                                             /* item, aligned */ 0, 0x5000, 0, 0, 1, 2, 3, 4, 7,
                                             0xFFFF, 0x0080, 'O', 'K', 0, 0});
    // The undamaged template must parse, or the cases below could be refused for a reason they all
    // share. It is 54 bytes long: 18 of header, 6 for menu, class and title, then the item from
    // byte 24, already on a DWORD boundary.
    ASSERT_EQ(parseDialogTemplate(good).items.size(), 1u);
    auto withCount = [&](uint16_t count) {
        auto bytes = good;
        // The item count lies at byte 8, after the two style DWORDs.
        bytes[8] = static_cast<uint8_t>(count);
        bytes[9] = static_cast<uint8_t>(count >> 8);
        return bytes;
    };
    auto cutTo = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    auto withCreationData = [&](uint16_t bytes) {
        auto out = good;
        // The last word is the size of the item's creation data. Setting it to 10 claims ten bytes
        // where the template has already ended.
        out[out.size() - 2] = static_cast<uint8_t>(bytes);
        out[out.size() - 1] = static_cast<uint8_t>(bytes >> 8);
        return out;
    };
    // Each case carries one defect. A cut to 24 bytes ends exactly where the announced item should
    // begin, and a cut to good.size() - 4 = 50 keeps "OK" but loses its terminator. With a count
    // of 2 the first item is sound and the second would start past the end. 0x0040 is DS_SETFONT,
    // which promises a point size and face name after the title.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"more items than there are", withCount(2)},
        {"every item count", withCount(0xFFFF)},
        {"cut in the header", cutTo(12)},
        {"cut before the item", cutTo(24)},
        {"cut in the item text", cutTo(good.size() - 4)},
        {"creation data past the end", withCreationData(10)},
        {"extended signature, then nothing", words({1, 0xFFFF, 0, 0})},
        {"font announced, not there", words({0x0040, 0x8000, 0, 0, 0, 0, 0, 10, 10, 0, 0, 0})},
    };
    for (const auto& [what, bytes] : cases) EXPECT_THROW(parseDialogTemplate(bytes), MalformedResource) << what;
}

}  // namespace
}  // namespace pelmora::testing
