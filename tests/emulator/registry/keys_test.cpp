// Creating, opening, closing and deleting keys; subkey paths; handles.
#include <thread>

#include "registry_fixture.h"

namespace pelmora::testing {
namespace {

using KeysTest = RegistryTest;

// One row serves both calls: the open result applies before the create has run. The disposition of
// a refused row is a filler and is not compared. Rows share one registry, so keys made by earlier
// rows stay, and the subkey list after the loop follows the row order. The limit of 255 characters
// applies to a single component, as the prefix "Alpha\" comes on top of it.
struct PathCase {
    const char* label;
    std::u16string path;
    LONG createResult;
    DWORD disposition;  // when created or opened
    LONG openResult;
};

// Below HKLM\Alpha\Beta, which exists.
const PathCase pathCases[] = {
    {"exact", u"Alpha\\Beta", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY, ERROR_SUCCESS},
    {"other case", u"ALPHA\\bEtA", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY, ERROR_SUCCESS},
    {"one trailing backslash", u"Alpha\\Beta\\", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY, ERROR_SUCCESS},
    {"missing leaf", u"Alpha\\Gamma", ERROR_SUCCESS, REG_CREATED_NEW_KEY, ERROR_FILE_NOT_FOUND},
    {"missing parent", u"Delta\\Beta", ERROR_SUCCESS, REG_CREATED_NEW_KEY, ERROR_FILE_NOT_FOUND},
    {"spaces are names", u"Alpha\\ Beta", ERROR_SUCCESS, REG_CREATED_NEW_KEY, ERROR_FILE_NOT_FOUND},
    {"leading backslash", u"\\Alpha\\Beta", ERROR_INVALID_PARAMETER, 0, ERROR_INVALID_PARAMETER},
    {"backslash alone", u"\\", ERROR_INVALID_PARAMETER, 0, ERROR_INVALID_PARAMETER},
    {"empty component", u"Alpha\\\\Beta", ERROR_INVALID_PARAMETER, 0, ERROR_INVALID_PARAMETER},
    {"two trailing backslashes", u"Alpha\\Beta\\\\", ERROR_INVALID_PARAMETER, 0, ERROR_INVALID_PARAMETER},
    {"255-character name", u"Alpha\\" + repeated(u'k', 255), ERROR_SUCCESS, REG_CREATED_NEW_KEY,
     ERROR_FILE_NOT_FOUND},
    {"256-character name", u"Alpha\\" + repeated(u'k', 256), ERROR_INVALID_PARAMETER, 0,
     ERROR_INVALID_PARAMETER},
};

TEST_F(KeysTest, SubkeyPathsOpenAndCreateAsPinned) {
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Alpha\\Beta"));
    for (const auto& c : pathCases) {
        SCOPED_TRACE(c.label);
        // Open first, so that a create of the same path cannot make it succeed.
        HKEY opened = reinterpret_cast<HKEY>(0x1);
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, 0, &opened), c.openResult);
        if (c.openResult == ERROR_SUCCESS) {
            EXPECT_NE(opened, nullptr);
            EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(opened, nullptr) << "a failed open leaves no handle behind";
        }

        HKEY created = reinterpret_cast<HKEY>(0x1);
        // Unlike the handle, the disposition must stay as it was on failure, hence a value that is
        // neither of the two real results.
        DWORD disposition = 0xCCCCCCCC;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, 0, nullptr,
                                  &created, &disposition),
                  c.createResult);
        if (c.createResult == ERROR_SUCCESS) {
            EXPECT_EQ(disposition, c.disposition);
            EXPECT_EQ(RegCloseKey(created), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(created, nullptr);
            EXPECT_EQ(disposition, 0xCCCCCCCCu) << "no disposition for a failed create";
        }
    }
    // Nothing of the refused paths was made.
    EXPECT_EQ(registry().subkeyNames(HKEY_LOCAL_MACHINE, u"Alpha"),
              (std::vector<std::u16string>{u"Beta", u"Gamma", u" Beta", repeated(u'k', 255)}));
}

// The disposition speaks of the last component only. "Two\Three" under One reports an existing
// key, while the first call reports a new one.
TEST_F(KeysTest, CreateMakesEveryMissingParentAndReportsTheDisposition) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The full access mask here and the 0 passed elsewhere are both accepted.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"One\\Two\\Three", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(registry().keyExists(HKEY_CURRENT_USER, u"One"));
    EXPECT_TRUE(registry().keyExists(HKEY_CURRENT_USER, u"One\\Two"));
    EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, u"One")) << "hives are apart";
    RegCloseKey(key);

    // Relative to an open key, and with the parents already there.
    HKEY one = open(HKEY_CURRENT_USER, u"One");
    ASSERT_EQ(RegCreateKeyExW(one, u"Two\\Three", 0, nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(one, u"Two\\Four", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << "the disposition is optional";
    RegCloseKey(key);
    RegCloseKey(one);
    // Three was made by the first call and Four by the last. Opening Three again in between added
    // no second entry.
    EXPECT_EQ(registry().subkeyNames(HKEY_CURRENT_USER, u"One\\Two"),
              (std::vector<std::u16string>{u"Three", u"Four"}));
}

// Five handles are opened here, four of them to one key. Each is a separate opening with its own
// value and its own close, but what is written through one is read through the others.
TEST_F(KeysTest, EmptyPathOpensTheSameKeyAgain) {
    HKEY first = create(HKEY_LOCAL_MACHINE, u"Same");
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(first, u"", 0, 0, &again), ERROR_SUCCESS);
    HKEY viaNull = nullptr;
    // Open takes a null path like an empty one. Create takes only the empty one and refuses null,
    // as ArgumentsThatAreRefused shows.
    ASSERT_EQ(RegOpenKeyExW(first, nullptr, 0, 0, &viaNull), ERROR_SUCCESS);
    HKEY viaCreate = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(first, u"", 0, nullptr, 0, 0, nullptr, &viaCreate, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_NE(again, first);
    EXPECT_NE(viaNull, again);

    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExW(again, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    // The value was set through the handle missing from this list, so a read can succeed only if
    // the handles share the key.
    for (HKEY key : {first, viaNull, viaCreate}) {
        DWORD read = 0, bytes = 4;
        EXPECT_EQ(RegQueryValueExW(key, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(read, 7u);
    }
    // An empty path from a hive is a handle to the hive's own key.
    HKEY hive = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, 0, &hive), ERROR_SUCCESS);
    EXPECT_EQ(subkeyNames(hive), subkeyNames(HKEY_LOCAL_MACHINE));
    // Each close must succeed by itself; if two openings shared a handle, the second close would
    // report an invalid one.
    for (HKEY key : {first, again, viaNull, viaCreate, hive}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(KeysTest, ArgumentsThatAreRefused) {
    HKEY key = nullptr;
    // The arguments are checked before anything is made: the last line of this test finds no key
    // X, although the path was good.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, nullptr, 0, 0, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, u"X"));
}

TEST_F(KeysTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
    struct Case {
        std::u16string created, other;
        bool same;
    };
    // The pair U+00FF and U+0178 lies further apart than the usual 0x20 between Latin-1 cases, so
    // a fixed offset would miss it. Dotless i has the same Unicode capital as plain i, so
    // comparing plain capitals would wrongly join that pair. A trailing space makes a different
    // name.
    const Case cases[] = {
        {u"MixedCase", u"mIXEDcASE", true},
        {u"\u00C4pfel \u00DF", u"\u00E4PFEL \u00DF", true},            // Latin-1
        {u"\u00FFber", u"\u0178BER", true},                            // y with diaeresis
        {u"\u041A\u043B\u044E\u0447", u"\u043A\u041B\u042E\u0427", true},  // Cyrillic
        {u"\u03A3\u03BF\u03C6\u03AF\u03B1", u"\u03C3\u039F\u03A6\u038A\u0391", true},  // Greek
        {u"file", u"f\u0131le", false},                                // dotless i stays apart
        {u"Name", u"Name ", false},
    };
    for (const auto& c : cases) {
        HKEY created = create(HKEY_CURRENT_USER, u"Case\\" + c.created);
        RegCloseKey(created);
        HKEY other = nullptr;
        DWORD disposition = 0;
        // The parent is spelled in another case too, so each row first has to find the existing
        // Case key.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (u"CASE\\" + c.other).c_str(), 0, nullptr, 0, 0,
                                  nullptr, &other, &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, c.same ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY)
            << ::testing::PrintToString(c.created);
        RegCloseKey(other);
    }
    // A pair that matches leaves one key in the spelling that came first; a pair that differs
    // leaves two, one after the other. The seven rows give nine names.
    std::vector<std::u16string> expected;
    for (const auto& c : cases) {
        expected.push_back(c.created);
        if (!c.same) expected.push_back(c.other);
    }
    EXPECT_EQ(registry().subkeyNames(HKEY_CURRENT_USER, u"Case"), expected);
}

TEST_F(KeysTest, DeleteRemovesTheKeyWithEverythingBelowIt) {
    HKEY deep = create(HKEY_LOCAL_MACHINE, u"Tree\\Branch\\Leaf");
    setBytes(deep, u"v", REG_BINARY, {1, 2, 3});
    RegCloseKey(deep);
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Tree\\Other"));
    // The name begins with "Tree", so a delete that matched by text prefix would take it along.
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Treetop"));

    HKEY tree = open(HKEY_LOCAL_MACHINE, u"Tree");
    EXPECT_EQ(RegDeleteKeyW(tree, u"BRANCH"), ERROR_SUCCESS) << "a key with subkeys, by any case";
    EXPECT_EQ(subkeyNames(tree), (std::vector<std::u16string>{u"Other"}));
    EXPECT_EQ(RegDeleteKeyW(tree, u"Branch"), ERROR_FILE_NOT_FOUND);
    // A path through a deleted parent gives the same result as a missing key.
    EXPECT_EQ(RegDeleteKeyW(tree, u"Branch\\Leaf"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(tree);

    // Other is still below Tree at this point, so this deletes a hive's direct subkey together
    // with its contents.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Tree"), ERROR_SUCCESS);
    EXPECT_FALSE(registry().keyExists(HKEY_LOCAL_MACHINE, u"Tree"));
    EXPECT_TRUE(registry().keyExists(HKEY_LOCAL_MACHINE, u"Treetop")) << "a sibling stays";

    // Recreated, the key starts empty: nothing of the old subtree comes back.
    HKEY again = create(HKEY_LOCAL_MACHINE, u"Tree\\Branch\\Leaf");
    // Leaf held the value "v" before the delete; an empty list shows that the new key has no tie
    // to the old one.
    EXPECT_TRUE(valueNames(again).empty());
    RegCloseKey(again);
}

TEST_F(KeysTest, DeleteRefusesWhatIsNotASubkey) {
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Keep"));
    HKEY keep = open(HKEY_LOCAL_MACHINE, u"Keep");
    // To open, an empty path means the key itself. Delete refuses it, so a key cannot be deleted
    // through its own handle alone.
    EXPECT_EQ(RegDeleteKeyW(keep, u""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(keep, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"\\Keep"), ERROR_INVALID_PARAMETER);
    // A well-formed path to nothing is told apart from the malformed path above by its error.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(registry().keyExists(HKEY_LOCAL_MACHINE, u"Keep"));
    RegCloseKey(keep);
}

// Every call on a handle to a deleted key, or to a key below it.
TEST_F(KeysTest, HandleToADeletedKeyFailsWithKeyDeleted) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, u"Doomed");
    HKEY child = create(parent, u"Child");
    setBytes(child, u"v", REG_DWORD, {1, 0, 0, 0});
    // Open handles do not prevent a delete. They stay in the table and report the deleted key from
    // then on.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Doomed"), ERROR_SUCCESS);
    // A key of the same name made afterwards is another key.
    HKEY successor = create(HKEY_LOCAL_MACHINE, u"Doomed\\Child");

    // The parent was deleted by name and the child only along with it; both handles must answer
    // alike.
    for (HKEY key : {parent, child}) {
        HKEY result = nullptr;
        WCHAR name[16];
        DWORD chars = 16, bytes = 4, type = 0, count = 0;
        BYTE data[4];
        EXPECT_EQ(RegOpenKeyExW(key, u"", 0, 0, &result), ERROR_KEY_DELETED);
        EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, nullptr, 0, 0, nullptr, &result, nullptr),
                  ERROR_KEY_DELETED);
        // A subkey Child does exist under the new Doomed, so a handle that looked its key up by
        // path would delete it here.
        EXPECT_EQ(RegDeleteKeyW(key, u"Child"), ERROR_KEY_DELETED);
        EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, &type, data, &bytes), ERROR_KEY_DELETED);
        EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, data, 4), ERROR_KEY_DELETED);
        EXPECT_EQ(RegDeleteValueW(key, u"v"), ERROR_KEY_DELETED);
        EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS) << "the handle itself is still open";
    }
    // The loop tried to set "v" through the old child handle, so an empty list shows the write did
    // not land in the new Child.
    EXPECT_TRUE(valueNames(successor).empty()) << "the stale handles wrote nothing into it";
    RegCloseKey(successor);
}

TEST_F(KeysTest, UnknownAndClosedHandlesAreInvalid) {
    HKEY closed = create(HKEY_LOCAL_MACHINE, u"Handles");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE) << "closed twice";

    // Four ways to be invalid: closed, null, never issued, and a value in the high range where the
    // hives lie without being one of the hives used here.
    for (HKEY key : {closed, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(0x12345678),
                     reinterpret_cast<HKEY>(0x80000005u)}) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(key));
        HKEY result = reinterpret_cast<HKEY>(0x1);
        WCHAR name[16];
        DWORD chars = 16, bytes = 4;
        BYTE data[4] = {};
        EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExW(key, u"", 0, 0, &result), ERROR_INVALID_HANDLE);
        // The handle output is cleared for an invalid parent as well, not only for a bad path.
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, nullptr, 0, 0, nullptr, &result, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyW(key, u"New"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        // With every output left out, this call succeeds on a good handle, so the handle is
        // checked even when there is nothing to return.
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, data, &bytes), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_BINARY, data, 4), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueW(key, u"v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
    }
    // The hives need no opening and survive being closed.
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS})
        EXPECT_EQ(RegCloseKey(hive), ERROR_SUCCESS);
    EXPECT_TRUE(registry().keyExists(HKEY_LOCAL_MACHINE, u"Handles"));
}

TEST_F(KeysTest, HandlesAreDistinctProcessWideAndNeverLookLikeHives) {
    std::vector<HKEY> handles;
    for (int i = 0; i < 50; ++i) handles.push_back(open(HKEY_LOCAL_MACHINE, u"Software"));
    // Sorting puts equal handles side by side, which adjacent_find needs in order to see a
    // duplicate.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end()) << "each opening its own";
    for (HKEY key : handles) {
        const auto value = reinterpret_cast<std::uintptr_t>(key);
        EXPECT_NE(value, 0u);
        // The hive constants start at 0x80000000, so a handle below that cannot be taken for one.
        EXPECT_LT(value, 0x80000000u);
    }

    // Opened on one thread, used and closed on another.
    HKEY shared = create(HKEY_LOCAL_MACHINE, u"Shared");
    // The lambda holds the test's locals by reference. The join ends the thread before they go
    // away and ensures its close has happened before the checks below.
    std::thread([&] {
        setBytes(shared, u"from thread", REG_DWORD, {9, 0, 0, 0});
        EXPECT_EQ(RegCloseKey(shared), ERROR_SUCCESS);
    }).join();
    // The close on the other thread counts here too: handles belong to the process, not to the
    // thread that opened them.
    EXPECT_EQ(RegCloseKey(shared), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(registry().value(HKEY_LOCAL_MACHINE, u"Shared", u"from thread").has_value());

    // Closing one opening leaves the others of the same key usable.
    EXPECT_EQ(RegCloseKey(handles[0]), ERROR_SUCCESS);
    // After the sort, handles[0] is the lowest value and not necessarily the first one opened.
    // Which opening is closed must make no difference.
    EXPECT_EQ(subkeyNames(handles[1]), registry().subkeyNames(HKEY_LOCAL_MACHINE, u"Software"));
    for (std::size_t i = 1; i < handles.size(); ++i) RegCloseKey(handles[i]);
}

// Handle values must go on from one power cycle to the next. If they started over, a handle kept
// from before could silently reach a key opened later.
TEST_F(KeysTest, HandlesEndWithThePowerCycleAndAreNotReused) {
    device.handheld().boot();
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Cycle");
    device.handheld().reboot();
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "its process ended at shutdown";
    std::vector<HKEY> later;
    // Opening Cycle again also shows that the key itself outlives the reboot that ended its
    // handle.
    for (int i = 0; i < 10; ++i) later.push_back(open(HKEY_LOCAL_MACHINE, u"Cycle"));
    EXPECT_EQ(std::find(later.begin(), later.end(), key), later.end());
    device.reopen(TempHandheld::Power::off);
    // The reopen leaves the power off, so keys can be opened without a boot, and the new handle
    // must still differ from those given out before it.
    HKEY afterReopen = open(HKEY_LOCAL_MACHINE, u"Cycle");
    EXPECT_EQ(std::find(later.begin(), later.end(), afterReopen), later.end());
    EXPECT_NE(afterReopen, key);
    RegCloseKey(afterReopen);
}

// A plain TEST without the fixture, so no handheld is set up behind the calls. The handle output
// is cleared even so, and closing a hive, which succeeds in the fixture's tests, also reports
// ERROR_NOT_READY.
TEST(RegistryWithoutHandheld, CallsFailInsteadOfCrashing) {
    HKEY key = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &key), ERROR_NOT_READY);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_NOT_READY);
}

}  // namespace
}  // namespace pelmora::testing
