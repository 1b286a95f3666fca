// The registry's own cost: RegQueryValueExW (read from the file, and answered from what the
// process remembers) and RegSetValueExW against the bare SQLite statement each one comes down
// to, on the same schema and file; the durable writes also against one fsync of the same disk.
// Prints each ratio against its goal at the end; --instructions counts them under callgrind too.
#include "paired_runs.h"
#include <sqlite3.h>
#include <stdlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "emulator/handheld/handheld.h"
#include "emulator/text/case_folding.h"
#include "emulator/registry/registry.h"
#include "emulator/registry/store_schema.h"
#include "platform/registry.h"

namespace {

using namespace pelmora::emu;

constexpr const char16_t* keyPath = u"Software\\Bench";
constexpr const char16_t* valueName = u"Value";

// One handheld in a temporary root, its benchmark key, and a second, bare connection.
struct Setting {
    std::filesystem::path folder;
    std::unique_ptr<Handheld> handheld;
    HKEY key = nullptr;
    // The id the bare statements bind in place of the HKEY, so they address the same key's rows as
    // the API calls do.
    registry::KeyId keyId = 0;
    sqlite3* bare = nullptr;
    // Folded once here, so the bare statements' timings hold no case folding.
    std::u16string foldedName = pelmora::emu::foldName(valueName);

    Setting() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a mutable string, and the
        // folder's real name is known only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        handheld = std::make_unique<Handheld>(folder / "handheld");
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot create the benchmark key");
        const DWORD number = 1;
        RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
        keyId = registry::Registry::current().keyOf(key);
        if (sqlite3_open(handheld->root().registryFile().c_str(), &bare) != SQLITE_OK)
            throw std::runtime_error("cannot open the registry file");
        // The handheld has the same file open; a lock held there makes this connection wait up to
        // 60 seconds instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(bare, 60000);
        sqlite3_exec(bare, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    }
    // Both users of the registry file, the bare connection and then the key with its handheld, are
    // gone before the folder is deleted.
    ~Setting() {
        sqlite3_close(bare);
        RegCloseKey(key);
        handheld.reset();
        std::filesystem::remove_all(folder);
    }
    // The caller owns the statement and must finalize it before Setting is destroyed, as
    // sqlite3_close refuses to close a connection that still has statements.
    sqlite3_stmt* prepare(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(bare, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(bare));
        return statement;
    }
    // SQLite wants the length in bytes, two for each char16_t. SQLITE_STATIC means it keeps the
    // pointer without copying, which holds as foldedName outlives the statements.
    void bindName(sqlite3_stmt* statement) const {
        sqlite3_bind_int64(statement, 1, keyId);
        sqlite3_bind_blob(statement, 2, foldedName.data(),
                          static_cast<int>(foldedName.size() * sizeof(char16_t)), SQLITE_STATIC);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Setting s;
    auto& cache = registry::Registry::current().cache();
    bench::PairedRuns runs(
        "RegQueryValueExW and RegSetValueExW against the bare SQLite statements they come down to");

    auto query = [&s] {
        DWORD type = 0, number = 0, bytes = 4;
        if (RegQueryValueExW(s.key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes) !=
            ERROR_SUCCESS)
            throw std::runtime_error("RegQueryValueExW failed");
        // An empty instruction that claims to use the number, so the compiler can't discard the
        // read as unused.
        asm volatile("" : : "r"(number) : "memory");
    };
    runs.addSample("RegQueryValueExW from the file", [&](std::size_t n, bench::Stopwatch& watch) {
        // Switched outside the timed stretch, and back on afterwards so that the other cases find
        // the cache enabled.
        cache.setEnabled(false);
        watch.start();
        for (std::size_t i = 0; i < n; ++i) query();
        watch.stop();
        cache.setEnabled(true);
    });
    runs.addSample("RegQueryValueExW remembered", [&](std::size_t n, bench::Stopwatch& watch) {
        query();  // remembered from here on
        watch.start();
        for (std::size_t i = 0; i < n; ++i) query();
        watch.stop();
    });

    // Compiled once, so the case times binding, stepping and reading but not parsing SQL.
    sqlite3_stmt* select = s.prepare(registry::schema::selectValue);
    runs.add("bare SELECT", [&] {
        s.bindName(select);
        if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("no row");
        DWORD number = 0;
        const auto type = sqlite3_column_int64(select, 0);
        // Copied before the reset, which invalidates the column's pointer.
        std::memcpy(&number, sqlite3_column_blob(select, 1), 4);
        asm volatile("" : : "r"(number), "r"(type) : "memory");
        // Ends the read and lets the next iteration bind again; binding to a statement still in
        // progress fails.
        sqlite3_reset(select);
    });

    // Shared by both write cases, so successive writes carry different numbers whichever case
    // makes them.
    DWORD written = 0;
    runs.add("RegSetValueExW", [&] {
        ++written;
        if (RegSetValueExW(s.key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written), 4) !=
            ERROR_SUCCESS)
            throw std::runtime_error("RegSetValueExW failed");
    });
    sqlite3_stmt* upsert = s.prepare(registry::schema::upsertValue);
    runs.add("bare UPSERT", [&] {
        ++written;
        sqlite3_bind_int64(upsert, 1, s.keyId);
        // Five UTF-16 units of "Value", 10 bytes without the terminator; the 5 must change along
        // with valueName.
        sqlite3_bind_blob(upsert, 2, valueName, 5 * sizeof(char16_t), SQLITE_STATIC);
        sqlite3_bind_blob(upsert, 3, s.foldedName.data(),
                          static_cast<int>(s.foldedName.size() * sizeof(char16_t)), SQLITE_STATIC);
        sqlite3_bind_int64(upsert, 4, REG_DWORD);
        sqlite3_bind_blob(upsert, 5, &written, 4, SQLITE_TRANSIENT);
        sqlite3_bind_int64(upsert, 6, static_cast<sqlite3_int64>(written));
        // With no BEGIN around it, each step is a transaction of its own and has committed by the
        // time it returns SQLITE_DONE.
        if (sqlite3_step(upsert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(s.bare));
        sqlite3_reset(upsert);
    });

    // One 4 KiB write made durable, in the folder of the registry.
    const auto probe = s.folder / "fsync-probe";
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) throw std::runtime_error("cannot make the probe file");
    char page[4096] = {};
    runs.add("fsync", [&] {
        // Changes the page each time, while offset 0 keeps the file at 4096 bytes after the first
        // write.
        ++page[0];
        if (::pwrite(descriptor, page, sizeof page, 0) != sizeof page || ::fdatasync(descriptor) != 0)
            throw std::runtime_error("write or fsync failed");
    });

    runs.goal("RegQueryValueExW from the file", "bare SELECT", 1.2);
    // In nanoseconds and absolute, unlike the ratios around it: at 1.25, a bare UPSERT of 100 µs
    // allows RegSetValueExW 125 µs.
    runs.timeGoal("RegQueryValueExW remembered", 200);
    runs.goal("RegSetValueExW", "bare UPSERT", 1.25);
    runs.context("RegSetValueExW", "fsync");
    runs.context("bare UPSERT", "fsync");
    // The status is held back so the statements are finalized before s closes their connection on
    // return.
    const int status = runs.run(argc, argv);
    sqlite3_finalize(select);
    sqlite3_finalize(upsert);
    ::close(descriptor);
    return status;
}
