// findFreePort against the bare registry reads it cannot do without, on a handheld with 100
// keys under Drivers\Active, 10 bindings and 10 platform serial ports; and how its cost grows
// from 10 to 1,000 active drivers. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "applet/port_allocator.h"
#include "common/store_paths.h"
#include "emulator/handheld/handheld.h"
#include "emulator/registry/registry.h"
#include "platform/registry.h"
#include "support/stored_binding.h"
#include "support/temp_handheld.h"

namespace {

using namespace pelmora::emu;

constexpr char16_t serialPorts[] = u"Software\\Microsoft\\Bluetooth\\Serial\\Ports";
constexpr char16_t activeDrivers[] = u"Drivers\\Active";

std::u16string numbered(const char16_t* prefix, int i) {
    std::u16string text(prefix);
    for (char c : std::to_string(i)) text += char16_t(c);
    return text;
}

struct Setting {
    // A booted handheld without the system's own service, in a temporary root.
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
    Handheld* handheld = &device.handheld();
    int activeCount = 0;

    Setting() {
        auto& registry = handheld->get<registry::Registry>();
        for (int i = 0; i < 10; ++i) {
            pelmora::testing::storeBinding(*handheld, {.keyName = numbered(u"00000000000", i) + u"(1)", .port = u"COM6"});
            registry.setValue(HKEY_LOCAL_MACHINE,
                              std::u16string(serialPorts) + u"\\" + numbered(u"Port", i), u"Port",
                              REG_SZ, registry::stringData(u"COM8"));
        }
    }

    // Drivers\Active with exactly `count` keys beside those of the running drivers.
    void setActiveDrivers(int count) {
        if (count == activeCount) return;
        auto& registry = handheld->get<registry::Registry>();
        for (int i = activeCount; i < count; ++i)
            registry.setValue(HKEY_LOCAL_MACHINE,
                              std::u16string(activeDrivers) + u"\\" + numbered(u"9", 1000 + i),
                              u"Name", REG_SZ, registry::stringData(numbered(u"DEV", i % 10) + u":"));
        for (int i = count; i < activeCount; ++i)
            registry.deleteKey(HKEY_LOCAL_MACHINE,
                               std::u16string(activeDrivers) + u"\\" + numbered(u"9", 1000 + i));
        activeCount = count;
        checkpoint();
    }

    // The log of the writes above folded into the file, so that every measurement starts from
    // a file of the same shape whatever was written before it.
    void checkpoint() {
        sqlite3* database = nullptr;
        if (sqlite3_open(handheld->root().registryFile().c_str(), &database) == SQLITE_OK)
            sqlite3_exec(database, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(database);
    }
};

// Made and closed again by main: a handheld must be gone before the process's threads end.
std::unique_ptr<Setting> theSetting;
Setting& setting() { return *theSetting; }

void FindFreePort(benchmark::State& state) {
    setting().setActiveDrivers((int)state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(findFreePort());
}
BENCHMARK(FindFreePort)->Name("findFreePort")->Arg(10)->Arg(100)->Arg(1000);

// Reads every value the scan needs and nothing more.
void readSubkeyValues(const char16_t* path, const char16_t* value) {
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &parent) != ERROR_SUCCESS) return;
    WCHAR name[50];
    for (DWORD index = 0;; ++index) {
        DWORD chars = 50;
        if (RegEnumKeyExW(parent, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, name, 0, 0, &key) != ERROR_SUCCESS) continue;
        WCHAR data[26];
        DWORD bytes = 50, type = 0;
        RegQueryValueExW(key, value, nullptr, &type, (BYTE*)data, &bytes);
        RegCloseKey(key);
    }
    RegCloseKey(parent);
}

void readOneValue(const char16_t* path, const char16_t* value, DWORD limit) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) != ERROR_SUCCESS) return;
    BYTE data[256];
    DWORD bytes = limit, type = 0;
    RegQueryValueExW(key, value, nullptr, &type, data, &bytes);
    RegCloseKey(key);
}

void BareReads(benchmark::State& state) {
    setting().setActiveDrivers((int)state.range(0));
    for (auto _ : state) {
        readOneValue(serialPorts, u"SupportedPorts", 256);
        readSubkeyValues(activeDrivers, u"Name");
        readSubkeyValues(serialPorts, u"Port");
        readSubkeyValues(STORE_DEVICE_KEY, STORE_VALUE_PORT);
        readOneValue(u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer",
                     u"DriverInterface", 50);
    }
}
BENCHMARK(BareReads)->Name("bare registry reads")->Arg(100);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    theSetting = std::make_unique<Setting>();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoal("findFreePort/100", "bare registry reads/100", 1.3, " (100 active drivers)");
    // 10 to 1,000 drivers is 32 to 1,022 keys to walk: the cost may grow at most as the keys do.
    reporter.printGoal("findFreePort/1000", "findFreePort/10", 40,
                       " (growth from 10 to 1,000 active drivers)");
    theSetting.reset();
    benchmark::Shutdown();
    return 0;
}
