// The COM port allocator over every registry source that offers or claims ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applet/device_table.h"
#include "applet/port_allocator.h"
#include "applet_fixture.h"
#include "platform/registry.h"

namespace pelmora::testing {
namespace {

constexpr char16_t serialPorts[] = u"Software\\Microsoft\\Bluetooth\\Serial\\Ports";

class PortAllocatorTest : public AppletFixture {
protected:
    void setSupportedPorts(const std::u16string& list, DWORD type = REG_MULTI_SZ) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, serialPorts, 0, nullptr, 0, 0, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"SupportedPorts", 0, type, (const BYTE*)list.data(),
                                 DWORD(list.size() * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void setText(const std::u16string& path, const char16_t* name, const std::u16string& text) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)text.c_str(),
                       DWORD((text.size() + 1) * 2));
        RegCloseKey(key);
    }
    // Nothing but the given list offers ports, and the factory's claims are taken away so that
    // each case says exactly what claims a port.
    void bareSources(const std::u16string& supported) {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Drivers\\Active");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE,
                      u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer");
        setSupportedPorts(supported);
    }
    std::vector<int> freeIndexes() {
        int flags[COM_PORT_COUNT + 2];
        std::fill(std::begin(flags), std::end(flags), 0x5A5A);
        scanFreePorts(flags);
        EXPECT_EQ(flags[COM_PORT_COUNT], 0x5A5A) << "written past the ten flags";
        std::vector<int> free;
        for (int i = 0; i < COM_PORT_COUNT; i++) {
            EXPECT_TRUE(flags[i] == 0 || flags[i] == 1);
            if (flags[i] == 1) free.push_back(i);
        }
        return free;
    }
};

std::u16string list(std::initializer_list<const char16_t*> items) {
    std::u16string text;
    for (auto item : items) text += std::u16string(item) + u'\0';
    return text + u'\0';
}

TEST_F(PortAllocatorTest, EverySourceTakesItsPortAway) {
    bareSources(list({u"COM5", u"COM6", u"COM7"}));
    EXPECT_EQ(freeIndexes(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(findFreePort(), 7);

    setText(u"Drivers\\Active\\40", u"Name", u"COM7:");
    EXPECT_EQ(findFreePort(), 6);

    storeBinding({u"0012ab34cd56(1)", u"GPS", u"COM6", 1, 0});
    EXPECT_EQ(findFreePort(), 5);

    markPortFailed(5);
    EXPECT_EQ(findFreePort(), -1);
    failedPorts[5] = 0;

    // The platform's own incoming port, kept in a subkey of the port list.
    setText(std::u16string(serialPorts) + u"\\Incoming", u"Port", u"COM5");
    EXPECT_EQ(findFreePort(), -1);
}

TEST_F(PortAllocatorTest, GpsMultiplexerAndPortsNotOfferedStayTaken) {
    bareSources(list({u"COM4", u"COM8"}));
    setText(u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer",
            u"DriverInterface", u"COM8:");
    // Ports claimed but never offered stay not free; clearing frees nothing.
    setText(u"Drivers\\Active\\41", u"Name", u"COM9:");
    storeBinding({u"0012ab34cd56(1)", u"GPS", u"COM2", 1, 0});
    EXPECT_EQ(freeIndexes(), (std::vector<int>{4}));
}

TEST_F(PortAllocatorTest, NoOfferedPortsMeansNoneFree) {
    bareSources(u"");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, serialPorts);
    EXPECT_TRUE(freeIndexes().empty());
    EXPECT_EQ(findFreePort(), -1);
}

TEST_F(PortAllocatorTest, FourthCharacterRuleOnEverySource) {
    // COMA offers index 0; an active driver named COMX: takes it again.
    bareSources(list({u"COMA", u"COM3"}));
    EXPECT_EQ(freeIndexes(), (std::vector<int>{0, 3}));
    setText(u"Drivers\\Active\\42", u"Name", u"COMX:");
    EXPECT_EQ(freeIndexes(), (std::vector<int>{3}));
    // A name that is not a COM port claims nothing.
    setText(u"Drivers\\Active\\43", u"Name", u"LPT3:");
    EXPECT_EQ(freeIndexes(), (std::vector<int>{3}));
}

TEST_F(PortAllocatorTest, ListItemsOfOtherLengthsKeepTheWalkInStep) {
    struct Case {
        const char* what;
        std::u16string supported;
        std::vector<int> free;
    } cases[] = {
        {"a long item between", list({u"COM5", u"COM10", u"COM7"}), {5, 7}},
        {"a long item first", list({u"COM12", u"COM2", u"COM3"}), {2, 3}},
        {"other names", list({u"LPT1", u"COM6", u"SER9X", u"COM"}), {6}},
        {"an empty list", list({}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bareSources(c.supported);
        EXPECT_EQ(freeIndexes(), c.free);
    }
}

TEST_F(PortAllocatorTest, ListFillingTheWholeBufferIsNotReadPast) {
    // Exactly 256 bytes, ending inside an item without any terminator.
    std::u16string full;
    while (full.size() < 128) full += std::u16string(u"COM6") + u'\0';
    full.resize(128);
    bareSources(full);
    EXPECT_EQ(freeIndexes(), (std::vector<int>{6}));

    // A longer value does not fit the read at all and offers nothing.
    full += list({u"COM9"});
    bareSources(full);
    EXPECT_TRUE(freeIndexes().empty());
}

TEST_F(PortAllocatorTest, FactoryHandheldOffersItsFreePorts) {
    // COM1 and COM3 are active built-ins, COM4 belongs to the GPS multiplexer.
    EXPECT_EQ(freeIndexes(), (std::vector<int>{0, 2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(findFreePort(), 9);
}

}  // namespace
}  // namespace pelmora::testing
