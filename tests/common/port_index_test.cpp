/*
 * Pins the rule that a port name's index comes from its fourth character, and checks that the
 * names formatPortName makes for 0 to 9 read back to the same index.
 */
#include "common/port_index.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PortIndex, FourthCharacterRule) {
    // "COM12" gives 1, from its fourth character '1'. "com5" gives 5 without being a COM name.
    struct {
        const char16_t* name;
        int index;
        int isCom;
    } cases[] = {
        {u"COM7", 7, 1}, {u"COM0", 0, 1},  {u"COM9", 9, 1}, {u"COMX", 0, 1},
        {u"COM12", 1, 1}, {u"COM", 0, 1}, {u"com5", 5, 0}, {u"LPT1", 1, 0},
        {u"", 0, 0},     {u"CO", 0, 0},
    };
    for (const auto& c : cases) {
        std::u16string name(c.name);
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(portIndexFromName(c.name), c.index);
        EXPECT_EQ(isComPortName(c.name), c.isCom);
    }
}

TEST(PortIndex, NameFromIndex) {
    WCHAR name[8];
    for (int index = 0; index <= 9; ++index) {
        formatPortName(index, name);
        EXPECT_EQ(portIndexFromName(name), index);
        EXPECT_EQ(std::u16string(name).size(), 4u);
    }
}

}  // namespace
