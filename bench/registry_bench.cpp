// The registry's own cost: RegQueryValueExW (read from the file, and answered from what the
// process remembers) and RegSetValueExW against the bare SQLite statement each one comes down
// to, on the same schema and file; the durable writes also against one fsync of the same disk.
// Prints each ratio against its goal at the end.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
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
    registry::KeyId keyId = 0;
    sqlite3* bare = nullptr;
    std::u16string foldedName = pelmora::emu::foldName(valueName);

    Setting() {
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
        sqlite3_busy_timeout(bare, 60000);
        sqlite3_exec(bare, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    }
    ~Setting() {
        sqlite3_close(bare);
        RegCloseKey(key);
        handheld.reset();
        std::filesystem::remove_all(folder);
    }
    sqlite3_stmt* prepare(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(bare, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(bare));
        return statement;
    }
    void bindName(sqlite3_stmt* statement) const {
        sqlite3_bind_int64(statement, 1, keyId);
        sqlite3_bind_blob(statement, 2, foldedName.data(),
                          static_cast<int>(foldedName.size() * sizeof(char16_t)), SQLITE_STATIC);
    }
};

// Made and closed again by main: a handheld must be gone before the process's statics are.
std::unique_ptr<Setting> theSetting;
Setting& setting() { return *theSetting; }

void RegQueryValueExW_(benchmark::State& state) {
    auto& s = setting();
    const bool cached = state.range(0) != 0;
    registry::Registry::current().cache().setEnabled(cached);
    for (auto _ : state) {
        DWORD type = 0, number = 0, bytes = 4;
        if (RegQueryValueExW(s.key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes) !=
            ERROR_SUCCESS)
            state.SkipWithError("RegQueryValueExW failed");
        benchmark::DoNotOptimize(number);
    }
    registry::Registry::current().cache().setEnabled(true);
}

void BareSelect(benchmark::State& state) {
    auto& s = setting();
    sqlite3_stmt* select = s.prepare(pelmora::emu::registry::schema::selectValue);
    for (auto _ : state) {
        s.bindName(select);
        if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("no row");
        DWORD number = 0;
        const auto type = sqlite3_column_int64(select, 0);
        std::memcpy(&number, sqlite3_column_blob(select, 1), 4);
        benchmark::DoNotOptimize(type);
        benchmark::DoNotOptimize(number);
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
}

void RegSetValueExW_(benchmark::State& state) {
    auto& s = setting();
    DWORD number = 0;
    for (auto _ : state) {
        ++number;
        if (RegSetValueExW(s.key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4) !=
            ERROR_SUCCESS)
            state.SkipWithError("RegSetValueExW failed");
    }
}

void BareUpsert(benchmark::State& state) {
    auto& s = setting();
    sqlite3_stmt* upsert = s.prepare(pelmora::emu::registry::schema::upsertValue);
    DWORD number = 0;
    for (auto _ : state) {
        ++number;
        sqlite3_bind_int64(upsert, 1, s.keyId);
        sqlite3_bind_blob(upsert, 2, valueName, 5 * sizeof(char16_t), SQLITE_STATIC);
        sqlite3_bind_blob(upsert, 3, s.foldedName.data(),
                          static_cast<int>(s.foldedName.size() * sizeof(char16_t)), SQLITE_STATIC);
        sqlite3_bind_int64(upsert, 4, REG_DWORD);
        sqlite3_bind_blob(upsert, 5, &number, 4, SQLITE_TRANSIENT);
        sqlite3_bind_int64(upsert, 6, static_cast<sqlite3_int64>(number));
        if (sqlite3_step(upsert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(s.bare));
        sqlite3_reset(upsert);
    }
    sqlite3_finalize(upsert);
}

// One 4 KiB write made durable, in the folder of the registry.
void Fsync(benchmark::State& state) {
    auto& s = setting();
    const auto file = s.folder / "fsync-probe";
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
        state.SkipWithError("cannot make the probe file");
        return;
    }
    char page[4096] = {};
    for (auto _ : state) {
        ++page[0];
        if (::pwrite(descriptor, page, sizeof page, 0) != sizeof page || ::fdatasync(descriptor) != 0)
            state.SkipWithError("write or fsync failed");
    }
    ::close(descriptor);
}

BENCHMARK(RegQueryValueExW_)->Name("RegQueryValueExW from the file")->Arg(0);
BENCHMARK(RegQueryValueExW_)->Name("RegQueryValueExW remembered")->Arg(1);
BENCHMARK(BareSelect)->Name("bare SELECT");
BENCHMARK(RegSetValueExW_)->Name("RegSetValueExW");
BENCHMARK(BareUpsert)->Name("bare UPSERT");
BENCHMARK(Fsync)->Name("fsync");


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    theSetting = std::make_unique<Setting>();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoal("RegQueryValueExW from the file/0", "bare SELECT", 1.2);
    reporter.printTimeGoal("RegQueryValueExW remembered/1", 1000);
    reporter.printGoal("RegSetValueExW", "bare UPSERT", 1.25);
    reporter.printRatio("RegSetValueExW", "fsync");
    reporter.printRatio("bare UPSERT", "fsync");
    theSetting.reset();
    benchmark::Shutdown();
    return 0;
}
