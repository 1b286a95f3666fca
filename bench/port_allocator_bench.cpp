// findFreePort against the bare registry reads it cannot do without, on a handheld with 100
// keys under Drivers\Active, 10 bindings and 10 platform serial ports, both with the process's
// read cache and without it; and how its cost grows from 10 to 1,000 active drivers. Prints the
// ratios against their goals at the end.
#include "paired_runs.h"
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

    // Drivers\Active with exactly `count` keys beside those of the running drivers, written
    // in one transaction, since the cases take turns and each turn may change the count.
    void setActiveDrivers(int count) {
        if (count == activeCount) return;
        auto& registry = handheld->get<registry::Registry>();
        registry.write([&](registry::TreeQueries&) {
            for (int i = activeCount; i < count; ++i)
                registry.setValue(HKEY_LOCAL_MACHINE,
                                  std::u16string(activeDrivers) + u"\\" + numbered(u"9", 1000 + i),
                                  u"Name", REG_SZ, registry::stringData(numbered(u"DEV", i % 10) + u":"));
            for (int i = count; i < activeCount; ++i)
                registry.deleteKey(HKEY_LOCAL_MACHINE,
                                   std::u16string(activeDrivers) + u"\\" + numbered(u"9", 1000 + i));
        });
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

// Every read findFreePort needs, each once.
void bareReads() {
    readOneValue(serialPorts, u"SupportedPorts", 256);
    readSubkeyValues(activeDrivers, u"Name");
    readSubkeyValues(serialPorts, u"Port");
    readSubkeyValues(STORE_DEVICE_KEY, STORE_VALUE_PORT);
    readOneValue(u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer",
                 u"DriverInterface", 50);
}

}  // namespace

int main(int argc, char** argv) {
    Setting setting;
    auto& cache = setting.handheld->get<registry::Registry>().cache();
    bench::PairedRuns runs("findFreePort against the bare registry reads it cannot do without");
    // Each case with its count of active drivers and the read cache on or off.
    auto add = [&](const std::string& name, int drivers, bool cached, void (*body)()) {
        runs.addSample(name, [&setting, &cache, drivers, cached, body](std::size_t n,
                                                                       bench::Stopwatch& watch) {
            setting.setActiveDrivers(drivers);
            cache.setEnabled(cached);
            watch.start();
            for (std::size_t i = 0; i < n; ++i) body();
            watch.stop();
            cache.setEnabled(true);
        });
    };
    auto find = [] {
        const int port = findFreePort();
        asm volatile("" : : "r"(port) : "memory");
    };
    add("findFreePort, 10 drivers", 10, true, find);
    add("findFreePort, 100 drivers", 100, true, find);
    add("findFreePort, 1,000 drivers", 1000, true, find);
    add("findFreePort, 100 drivers, no read cache", 100, false, find);
    add("bare registry reads, 100 drivers", 100, true, bareReads);
    add("bare registry reads, 100 drivers, no read cache", 100, false, bareReads);

    runs.goal("findFreePort, 100 drivers", "bare registry reads, 100 drivers", 1.3);
    runs.goal("findFreePort, 100 drivers, no read cache",
              "bare registry reads, 100 drivers, no read cache", 1.3);
    // 10 to 1,000 drivers is 32 to 1,022 keys to walk: the cost may grow at most as the keys do.
    runs.goal("findFreePort, 1,000 drivers", "findFreePort, 10 drivers", 40);
    return runs.run(argc, argv);
}
