// The registry's own cost: RegQueryValueExW and RegSetValueExW against the bare SQLite statement
// each one comes down to, on the same schema and file. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "emulator/core/handheld.h"
#include "emulator/registry/name_folding.h"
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
    std::u16string foldedName = registry::foldName(valueName);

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

Setting& setting() {
    static Setting instance;
    return instance;
}

void RegQueryValueExW_(benchmark::State& state) {
    auto& s = setting();
    for (auto _ : state) {
        DWORD type = 0, number = 0, bytes = 4;
        if (RegQueryValueExW(s.key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes) !=
            ERROR_SUCCESS)
            state.SkipWithError("RegQueryValueExW failed");
        benchmark::DoNotOptimize(number);
    }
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
        if (sqlite3_step(upsert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(s.bare));
        sqlite3_reset(upsert);
    }
    sqlite3_finalize(upsert);
}

BENCHMARK(RegQueryValueExW_)->Name("RegQueryValueExW");
BENCHMARK(BareSelect)->Name("bare SELECT");
BENCHMARK(RegSetValueExW_)->Name("RegSetValueExW");
BENCHMARK(BareUpsert)->Name("bare UPSERT");


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("RegQueryValueExW", "bare SELECT");
    reporter.printRatio("RegSetValueExW", "bare UPSERT");
    benchmark::Shutdown();
    return 0;
}
