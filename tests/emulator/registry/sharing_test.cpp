// One registry file shared by threads, by other connections and by other processes; every call
// durable once it returns.
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "emulator/registry/key_paths.h"
#include "emulator/registry/store_schema.h"
#include "registry_fixture.h"

// Uses one registry file from several threads, a second connection and a child process, and checks
// that no write is lost, doubled or hidden. SharingTest works through the platform functions and
// compares with separate RegistryStore objects on the same file. The child is this program started
// again: a variable in its environment sends the initializer of writerProcessRan into writing, and
// the process ends there with a status the parent test reads. That test copies the environment
// declared here to add the variable.
extern char** environ;

namespace pelmora::testing {
namespace {

using emu::registry::dwordData;
using emu::registry::RegistryStore;
using emu::registry::TreeQueries;

// Being set is what turns the program into the writer; its value is the folder the writer opens as
// the handheld's root.
constexpr const char* writerRootVariable = "PELMORA_TEST_REGISTRY_WRITER_ROOT";
// Used by the writers and by the checks alike, and by the child too, since it runs the same
// program.
constexpr int valuesPerWriter = 1000;

// The digits are ASCII, so each widens to char16_t unchanged. u"process-" and 12 give
// u"process-12".
std::u16string numbered(const char16_t* prefix, int i) {
    std::u16string name(prefix);
    for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
    return name;
}

// Writes valuesPerWriter values "process-N" = N into HKLM\Shared through the platform functions.
void writeValues(HKEY key, const char16_t* prefix, std::atomic<int>* failures) {
    // Failures are counted, not asserted, because this also runs in the child, where no test is
    // running. Name and data both carry i, which lets expectAllValues() recompute what each value
    // must hold.
    for (int i = 0; i < valuesPerWriter; ++i) {
        const DWORD number = static_cast<DWORD>(i);
        if (RegSetValueExW(key, numbered(prefix, i).c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&number), 4) != ERROR_SUCCESS)
            ++*failures;
    }
}

// The writer process: this test program started again with the root in its environment.
// It does its work before any test runs and ends there.
const bool writerProcessRan = [] {
    const char* root = std::getenv(writerRootVariable);
    // In an ordinary test run the variable is absent, and the initializer does nothing more.
    if (!root) return false;
    // The exit status tells the parent how far the child got: 1 when the key could not be made, 2
    // when a write failed, 3 after an exception and 0 when all went well.
    int status = 1;
    // An exception leaving the initializer of a static object would end the process through
    // std::terminate, without the status 3.
    try {
        emu::Handheld handheld(root);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, nullptr, 0, 0, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            std::atomic<int> failures{0};
            writeValues(key, u"process-", &failures);
            RegCloseKey(key);
            status = failures == 0 ? 0 : 2;
        }
    } catch (...) {
        status = 3;
    }
    // _Exit skips static destructors and exit handlers. The Handheld is already destroyed by then,
    // at the end of the try block.
    std::_Exit(status);
}();

class SharingTest : public RegistryTest {
protected:
    std::filesystem::path file() { return device.handheld().root().registryFile(); }

    DWORD valueCount(HKEY key) {
        DWORD values = 0;
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        return values;
    }

    void expectAllValues(HKEY key, const char16_t* prefix) {
        // One count for the whole series gives a single message, not up to a thousand.
        int wrong = 0;
        for (int i = 0; i < valuesPerWriter; ++i) {
            // The number starts at a value no index reaches, so an output left unwritten cannot
            // pass for the value 0.
            DWORD number = 0xFFFFFFFF, bytes = 4, type = 0;
            if (RegQueryValueExW(key, numbered(prefix, i).c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(&number), &bytes) != ERROR_SUCCESS ||
                type != REG_DWORD || number != static_cast<DWORD>(i))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "values of " << ::testing::PrintToString(std::u16string(prefix));
    }
};

TEST_F(SharingTest, TheFileIsInWalMode) {
    // The database header's read and write format versions are 2 for write-ahead logging.
    std::ifstream header(file(), std::ios::binary);
    char bytes[20] = {};
    ASSERT_TRUE(header.read(bytes, sizeof bytes));
    // The sixteenth byte is the terminating zero, so both strings are built with an explicit
    // length.
    EXPECT_EQ(std::string(bytes, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(bytes[18], 2);
    EXPECT_EQ(bytes[19], 2);
}

TEST_F(SharingTest, EveryCallIsVisibleToAnotherConnectionWhenItReturns) {
    RegistryStore other(file());
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Seen\\Below");
    setBytes(key, u"v", REG_DWORD, dwordData(7));
    // The key's handle is still open here, so being visible does not depend on closing it.
    auto seen = other.read([&] {
        TreeQueries tree(other);
        auto found = emu::registry::findPath(tree, emu::registry::schema::localMachineId, u"seen\\below");
        return found ? tree.value(*found, u"V") : std::nullopt;
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->data, dwordData(7));

    // And the other way round: what the other connection writes, the platform functions read.
    other.write([&] {
        TreeQueries tree(other);
        auto found = emu::registry::findPath(tree, emu::registry::schema::localMachineId, u"Seen\\Below");
        tree.setValue(*found, u"fromOther", REG_BINARY, std::vector<BYTE>{1, 2});
    });
    BYTE data[2] = {};
    DWORD bytes = 2;
    EXPECT_EQ(RegQueryValueExW(key, u"fromOther", nullptr, nullptr, data, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(data[1], 2);
    RegCloseKey(key);
}

TEST_F(SharingTest, AWriterWaitsForAnotherConnectionsLockAndReadersDoNot) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Locked");
    setBytes(key, u"before", REG_DWORD, dwordData(1));
    RegistryStore other(file());
    // Both threads use these by reference, so they are declared first and the threads are joined
    // before the test ends.
    std::atomic<bool> locked{false}, release{false}, done{false};
    // The other connection takes the write lock and keeps it until told.
    std::thread holder([&] {
        other.write([&] {
            locked = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    });
    while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Not atomic, so it may be read only after writer.join().
    LONG result = -1;
    std::thread writer([&] {
        const DWORD number = 2;
        result = RegSetValueExW(key, u"during", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
        done = true;
    });
    // Leaves the writer time to start and run into the lock; `done` still being false then means
    // that it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "the writer must wait for the lock";
    // A reader on a third thread goes on meanwhile (the writer holds this process's connection).
    emu::registry::RegistryStore reader(file());
    EXPECT_TRUE(reader.read([&] {
        TreeQueries tree(reader);
        auto found = tree.subkey(emu::registry::schema::localMachineId, u"Locked");
        return found && tree.value(*found, u"before").has_value();
    }));
    // Must come before the joins: the holder leaves its write() only on this flag, and the writer
    // waits for the holder.
    release = true;
    holder.join();
    writer.join();
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_TRUE(registry().value(HKEY_LOCAL_MACHINE, u"Locked", u"during").has_value());
    RegCloseKey(key);
}

TEST_F(SharingTest, TwoThreadsWritingAThousandValuesEachLoseNone) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Shared");
    std::atomic<int> failures{0};
    std::thread first([&] { writeValues(key, u"first-", &failures); });
    // This thread opens its own handle under another spelling, while the first uses the one made
    // by the test.
    std::thread second([&] {
        HKEY own = open(HKEY_LOCAL_MACHINE, u"SHARED");
        writeValues(own, u"second-", &failures);
        RegCloseKey(own);
    });
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    // The total of 2000 rules out extra values, and the two series checked next rule out missing
    // or mixed-up ones.
    EXPECT_EQ(valueCount(key), 2u * valuesPerWriter);
    expectAllValues(key, u"first-");
    expectAllValues(key, u"second-");
    RegCloseKey(key);
}

// Three threads make 300 calls for 100 names, so exactly 100 may report a new key and the other
// 200 must find it there. The parent Race is contested in the same way by the first calls.
TEST_F(SharingTest, ThreadsCreatingTheSameKeysCreateEachOnce) {
    constexpr int keys = 100;
    std::atomic<int> createdNew{0}, failures{0};
    auto creator = [&] {
        for (int i = 0; i < keys; ++i) {
            HKEY key = nullptr;
            DWORD disposition = 0;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, numbered(u"Race\\K", i).c_str(), 0, nullptr, 0, 0,
                                nullptr, &key, &disposition) != ERROR_SUCCESS) {
                ++failures;
                continue;
            }
            if (disposition == REG_CREATED_NEW_KEY) ++createdNew;
            RegCloseKey(key);
        }
    };
    std::thread a(creator), b(creator), c(creator);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(createdNew, keys);
    EXPECT_EQ(registry().subkeyNames(HKEY_CURRENT_USER, u"Race").size(), static_cast<std::size_t>(keys));
}

TEST_F(SharingTest, AnotherProcessWritesWhileThisOneDoes) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Shared");
    // The environment array keeps a pointer into this string, so it must live until the child has
    // been started.
    const std::string variable = std::string(writerRootVariable) + "=" + device.folder().string();
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    environment.push_back(const_cast<char*>(variable.c_str()));
    // posix_spawn finds the end of the array by this null pointer.
    environment.push_back(nullptr);
    // On Linux this path leads to the program now running. It is a writable array because the
    // argument list takes char*.
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()), 0);

    std::atomic<int> failures{0};
    // Written before the wait, so that both processes can be writing at the same time.
    writeValues(key, u"parent-", &failures);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process's writes all succeeded";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(valueCount(key), 2u * valuesPerWriter);
    expectAllValues(key, u"parent-");
    expectAllValues(key, u"process-");
    RegCloseKey(key);
}

TEST_F(SharingTest, WhatWasWrittenIsThereWhenTheHandheldOpensAgain) {
    HKEY key = create(HKEY_CURRENT_USER, u"Durable");
    setBytes(key, u"Kept", REG_BINARY, {0, 1, 2, 0xCC});
    RegCloseKey(key);
    // The value is read through the registry opened after this, so it has to come from what was
    // stored.
    device.reopen(TempHandheld::Power::on);
    const auto kept = registry().value(HKEY_CURRENT_USER, u"Durable", u"Kept");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, (emu::registry::StoredValue{REG_BINARY, {0, 1, 2, 0xCC}}));
}

}  // namespace
}  // namespace pelmora::testing
