#include "common/binding_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/store_paths.h"
#include "common/subkeys.h"
#include "support/temp_handheld.h"

namespace {

class BindingKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY, 0, nullptr, 0, 0, nullptr,
                                  &container, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(container); }

    void addKey(const std::u16string& name) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(container, name.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::vector<std::u16string> walk() {
        std::vector<std::u16string> names;
        DWORD index = 0;
        WCHAR name[BINDING_KEY_NAME_CHARS];
        while (nextBindingKey(container, &index, name)) {
            names.emplace_back(name);
            index++;
        }
        return names;
    }

    // No start-up service: its restore pass would remove the bare keys these tests walk.
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on,
                                          pelmora::testing::TempHandheld::Image::withoutSystem};
    HKEY container{};
};

TEST_F(BindingKeys, ForeignLongNamesAreSkippedNotEndingTheWalk) {
    addKey(u"0012ab34cd56(1)");
    addKey(std::u16string(49, u'a'));  // fits exactly with its terminator
    addKey(std::u16string(50, u'b'));  // one too long
    addKey(std::u16string(120, u'c'));
    addKey(u"0012ab34cd56(3)");

    std::vector<std::u16string> expected = {u"0012ab34cd56(1)", std::u16string(49, u'a'),
                                            u"0012ab34cd56(3)"};
    EXPECT_EQ(walk(), expected);
}

TEST_F(BindingKeys, EmptyContainerAndDeletingDuringTheWalk) {
    EXPECT_TRUE(walk().empty());

    addKey(u"000000000001(1)");
    addKey(u"000000000002(1)");
    addKey(u"000000000003(1)");
    // Deleting the key just found and staying on its index visits every later key.
    std::vector<std::u16string> visited;
    DWORD index = 0;
    WCHAR name[BINDING_KEY_NAME_CHARS];
    while (nextBindingKey(container, &index, name)) {
        visited.emplace_back(name);
        if (visited.size() == 1)
            ASSERT_EQ(RegDeleteKeyW(container, name), ERROR_SUCCESS);
        else
            index++;
    }
    EXPECT_EQ(visited.size(), 3u);
    EXPECT_EQ(walk().size(), 2u);
}

// The walk of keys that are not bindings takes the buffer it is given, not the bindings' one.
TEST_F(BindingKeys, AnySubkeyWalkTakesTheNamesThatFitItsOwnBuffer) {
    addKey(u"COM1");
    addKey(u"COM10");  // one too long for 5 characters
    addKey(u"COM2");
    std::vector<std::u16string> names;
    DWORD index = 0;
    WCHAR name[5 + 1] = {};
    name[5] = u'#';  // canary
    while (nextSubkey(container, &index, name, 5)) {
        names.emplace_back(name);
        index++;
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"COM1", u"COM2"}));
    EXPECT_EQ(name[5], u'#') << "written past the buffer";
}

}  // namespace
