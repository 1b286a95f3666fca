// Reads answered from what this process remembers stay exact: whatever another connection (as
// another process would) writes in between, the next call sees it; walks by index shift as
// they must; and a registry file of the first format keeps every key and value.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "emulator/registry/change_counter.h"
#include "emulator/registry/key_paths.h"
#include "emulator/registry/store_schema.h"
#include "registry_fixture.h"

namespace pelmora::testing {
namespace {

using emu::registry::dwordData;
using emu::registry::KeyId;
using emu::registry::RegistryStore;
using emu::registry::TreeQueries;
namespace schema = emu::registry::schema;

// Changes the registry file through a second RegistryStore while handles stay open here, then
// checks that the next platform call gives the new state and not a remembered one. The cache tests
// share one path: make HKLM\Cached, read it so that there is something to remember, change it
// through elsewhere(), read again. The helpers are tied to those names, since elsewhere() looks up
// the key Cached and query() asks for the value V. The remaining tests count the log pages a value
// write costs and open a file laid out in the first format.
class ReadCacheTest : public RegistryTest {
protected:
    std::filesystem::path file() { return device.handheld().root().registryFile(); }

    // What another process does, through a connection of its own.
    template <class Body>
    void elsewhere(Body&& body) {
        // The store is opened anew for each call and gone when the call ends, so nothing it knows
        // carries over to the next change. The whole body runs in one write().
        RegistryStore other(file());
        other.write([&] {
            TreeQueries tree(other);
            // Cached must already exist under HKLM when elsewhere() is called, because the
            // lookup's result is dereferenced directly.
            body(tree, *emu::registry::findPath(tree, schema::localMachineId, u"Cached"));
        });
    }

    // Returns the status of the call and leaves the value in `number`. The size is set to 4 on
    // each call because RegQueryValueExW writes the value's size back into it.
    LONG query(HKEY key, DWORD& number) {
        DWORD bytes = 4;
        return RegQueryValueExW(key, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &bytes);
    }
};

TEST_F(ReadCacheTest, WhatAnotherProcessWritesIsSeenByTheNextRead) {
    struct Case {
        const char* change;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*apply)(TreeQueries&, KeyId);
        LONG queryResult;
        DWORD number;       // when the query succeeds
        LONG reopenResult;  // RegOpenKeyExW of the key by its path afterwards
    };
    // The first row writes under u"v" while query() asks for u"V", so a remembered answer has to
    // go whatever the case of the name. The last row separates the two routes to a key: the handle
    // still open gives ERROR_KEY_DELETED, while the path gives ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {"value rewritten",
         [](TreeQueries& tree, KeyId key) { tree.setValue(key, u"v", REG_DWORD, dwordData(2)); },
         ERROR_SUCCESS, 2, ERROR_SUCCESS},
        {"value deleted", [](TreeQueries& tree, KeyId key) { tree.deleteValue(key, u"V"); },
         ERROR_FILE_NOT_FOUND, 0, ERROR_SUCCESS},
        {"key deleted", [](TreeQueries& tree, KeyId key) { tree.deleteTree(key); },
         ERROR_KEY_DELETED, 0, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        HKEY key = create(HKEY_LOCAL_MACHINE, u"Cached");
        setBytes(key, u"V", REG_DWORD, dwordData(1));
        // Read twice, and open by path twice, so that both answers are remembered.
        for (int i = 0; i < 2; ++i) {
            DWORD number = 0;
            ASSERT_EQ(query(key, number), ERROR_SUCCESS);
            EXPECT_EQ(number, 1u);
            // The other spelling finds the same key, because path lookup ignores case.
            RegCloseKey(open(HKEY_LOCAL_MACHINE, u"CACHED"));
        }

        elsewhere(c.apply);

        DWORD number = 0;
        EXPECT_EQ(query(key, number), c.queryResult);
        if (c.queryResult == ERROR_SUCCESS) EXPECT_EQ(number, c.number);
        // Stays null in the row where the open fails, which is what the check before the close
        // relies on.
        HKEY reopened = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Cached", 0, 0, &reopened), c.reopenResult);
        if (reopened) RegCloseKey(reopened);
        RegCloseKey(key);
        // Each row needs a key without leftovers from the row before. In the "key deleted" row it
        // is gone already, so the result is not looked at.
        registry().deleteKey(HKEY_LOCAL_MACHINE, u"Cached");
    }
}

// Deleting and adding again happen in one write, so the path exists both before and after it, but
// for a different key. Reading 9 shows that the open found the new key; an answer remembered for
// the path would lead to the deleted one.
TEST_F(ReadCacheTest, AKeyMadeAgainUnderTheSameNameIsTheNewKey) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Cached");
    setBytes(key, u"V", REG_DWORD, dwordData(1));
    RegCloseKey(key);
    RegCloseKey(open(HKEY_LOCAL_MACHINE, u"Cached"));

    elsewhere([](TreeQueries& tree, KeyId cached) {
        tree.deleteTree(cached);
        const KeyId again = tree.addSubkey(schema::localMachineId, u"Cached", u"");
        tree.setValue(again, u"V", REG_DWORD, dwordData(9));
    });

    HKEY reopened = open(HKEY_LOCAL_MACHINE, u"Cached");
    DWORD number = 0;
    EXPECT_EQ(query(reopened, number), ERROR_SUCCESS);
    EXPECT_EQ(number, 9u);
    RegCloseKey(reopened);
}

// Subkeys and values carry the same four names, so both kinds of walk are checked with the same
// numbers. After indexes 0 and 1 gave A and B, deleting A leaves B, C, D at 0, 1, 2. Index 2 must
// therefore give D, while a walk that simply went on from B would give C.
TEST_F(ReadCacheTest, AWalkByIndexShiftsWhenAnotherProcessDeletesBehindIt) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, u"Cached");
    for (auto name : {u"A", u"B", u"C", u"D"}) {
        RegCloseKey(create(parent, name));
        setBytes(parent, name, REG_DWORD, dwordData(0));
    }
    WCHAR name[8];
    DWORD chars = 8;
    for (DWORD index : {0u, 1u}) {
        // The count goes in as the room in the buffer and comes out as the length of the name, so
        // it must be set again before every call. Left at 1 after "A", it would have no room for
        // the next name and its terminator.
        chars = 8;
        ASSERT_EQ(RegEnumKeyExW(parent, index, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        chars = 8;
        ASSERT_EQ(RegEnumValueW(parent, index, name, &chars, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
    }

    // Index 2 is now "D": the walk must not go on after "B" as if nothing had happened.
    elsewhere([](TreeQueries& tree, KeyId key) {
        tree.deleteTree(*tree.subkey(key, u"A"));
        tree.deleteValue(key, u"A");
    });
    chars = 8;
    ASSERT_EQ(RegEnumKeyExW(parent, 2, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"D");
    chars = 8;
    ASSERT_EQ(RegEnumValueW(parent, 2, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, chars), u"D");
    // And a step that follows on continues where it is.
    chars = 8;
    EXPECT_EQ(RegEnumKeyExW(parent, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(parent);
}

TEST_F(ReadCacheTest, WithoutTheSharedCounterEveryReadAsksTheFile) {
    // A counter file that cannot be mapped (here a folder in its place).
    device.reopen(TempHandheld::Power::off);
    // The path is worked out while the handheld is open, since file() asks the handheld for it.
    const auto counter = emu::registry::ChangeCounter::fileFor(file());
    // create_directory does not replace a regular file, so the counter file has to go first.
    std::filesystem::remove(counter);
    std::filesystem::create_directory(counter);
    // Opens the registry again with the folder already in place, so that it starts without a
    // usable counter.
    device.reopen(TempHandheld::Power::off);

    HKEY key = create(HKEY_LOCAL_MACHINE, u"Cached");
    setBytes(key, u"V", REG_DWORD, dwordData(1));
    DWORD number = 0;
    ASSERT_EQ(query(key, number), ERROR_SUCCESS);
    // The second read would be the one answered from memory. The 5 written next by the other
    // connection must still show in the read after it.
    ASSERT_EQ(query(key, number), ERROR_SUCCESS);
    elsewhere([](TreeQueries& tree, KeyId key) { tree.setValue(key, u"V", REG_DWORD, dwordData(5)); });
    EXPECT_EQ(query(key, number), ERROR_SUCCESS);
    EXPECT_EQ(number, 5u);
    RegCloseKey(key);
}

// Pages a write adds to the write-ahead log: what a durable write costs beyond its one fsync.
int framesWrittenBy(const std::filesystem::path& file, const std::function<void()>& write) {
    // This connection only empties and measures the log; the write itself goes through whatever
    // connection the callback uses. A failure gives -1, which matches no expected count.
    sqlite3* database = nullptr;
    if (sqlite3_open(file.c_str(), &database) != SQLITE_OK) return -1;
    // TRUNCATE copies the log into the database and cuts it to zero length, so that the frames
    // counted later come from write() alone.
    sqlite3_exec(database, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    write();
    int frames = -1, checkpointed = -1;
    // `frames` receives the total number of frames in the log, one for each page written, whether
    // or not this checkpoint could copy them.
    sqlite3_wal_checkpoint_v2(database, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &checkpointed);
    sqlite3_close(database);
    return frames;
}

// The counts are exact, so a write that reached even one more page would fail here. The second
// half makes sure that this economy does not cost the key its last write time.
TEST_F(ReadCacheTest, AValueWriteChangesItsOwnPagesOnly) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Written");
    setBytes(key, u"Old", REG_DWORD, dwordData(1));
    // A value written again: its row alone. A new one: its row and its name's index entry.
    EXPECT_EQ(framesWrittenBy(file(), [&] { setBytes(key, u"Old", REG_DWORD, dwordData(2)); }), 1);
    EXPECT_EQ(framesWrittenBy(file(), [&] { setBytes(key, u"New", REG_DWORD, dwordData(3)); }), 2);
    // The key's last write time still follows its values.
    FILETIME before{}, after{};
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &before),
              ERROR_SUCCESS);
    // The comparison below is strict, so the clock must have moved on between the two writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    setBytes(key, u"Old", REG_DWORD, dwordData(4));
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &after),
              ERROR_SUCCESS);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    const auto ticks = [](FILETIME t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    EXPECT_GT(ticks(after), ticks(before));
    RegCloseKey(key);
}

// The first format: values with AUTOINCREMENT, a second index and no write times.
constexpr const char* firstFormat = R"sql(
CREATE TABLE registry_key(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name BLOB NOT NULL,
    folded BLOB NOT NULL, class BLOB NOT NULL DEFAULT x'', last_write INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX registry_key_by_name ON registry_key(parent, folded);
CREATE INDEX registry_key_by_parent ON registry_key(parent);
CREATE TABLE registry_value(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,
    name BLOB NOT NULL, folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);
CREATE UNIQUE INDEX registry_value_by_name ON registry_value(key, folded);
CREATE INDEX registry_value_by_key ON registry_value(key);
INSERT INTO registry_key(id, parent, name, folded) VALUES
    (1, NULL, x'', x''), (2, NULL, x'', x''), (3, NULL, x'', x''), (4, NULL, x'', x''),
    (7, 3, x'4b00', x'4b00');
INSERT INTO registry_value(id, key, name, folded, type, data) VALUES
    (12, 7, x'5a00', x'5a00', 4, x'01000000'),
    (15, 7, x'6100', x'4100', 3, x'ff');
PRAGMA user_version = 1;
)sql";

// The device only lends its folder here; the store is opened directly on a hand-made file.
TEST(RegistryFileFormat, AFileOfTheFirstFormatKeepsEveryValueInItsOrder) {
    TempHandheld device(TempHandheld::Power::off);
    const auto file = device.folder() / "first-format.db";
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, firstFormat, nullptr, nullptr, nullptr), SQLITE_OK);
    // The raw connection is closed before the store opens the file, so the store finds it as a
    // finished file of version 1.
    sqlite3_close(database);

    RegistryStore store(file);
    store.write([&] {
        TreeQueries tree(store);
        // Key 7 is the one the script inserted under key 3. The new value must line up behind the
        // old ones, whose ids are 12 and 15.
        tree.setValue(7, u"New", REG_DWORD, dwordData(3));
    });
    const auto names = store.read([&] {
        TreeQueries tree(store);
        std::vector<std::u16string> found;
        for (const auto& entry : tree.values(7)) found.push_back(entry.named.name);
        return found;
    });
    // Sorted by name the list would be a, New, Z, so this order shows that values keep the order
    // in which they were written.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Z", u"a", u"New"}));
    // Asked for in lower case, so the lookup by folded name must work on the old rows too.
    const auto z = store.read([&] { return TreeQueries(store).value(7, u"z"); });
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(*z, (emu::registry::StoredValue{REG_DWORD, dwordData(1)}));
}

}  // namespace
}  // namespace pelmora::testing
