// The start-up service's restore pass over 10 stored bindings against the registry work it
// cannot do without: for each binding one open, one read of "Port", one write of "PortHandle"
// and one close. Prints the ratio against its goal at the end. Both are bound by fsync, so run
// it on an idle disk: a busy one makes every durable write slower and the ratio closer to 1.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/store_paths.h"
#include "emulator/handheld/handheld.h"
#include "emulator/devices/device_manager.h"
#include "emulator/registry/registry.h"
#include "platform/registry.h"
#include "support/stored_binding.h"
#include "support/temp_handheld.h"
#include "service/binding_restore.h"

namespace {

using namespace pelmora::emu;

constexpr int bindingCount = 10;

std::u16string keyName(int i) {
    // Ten devices, one binding each, on COM0 to COM9 less the built-in COM1 and COM3: two of the
    // ten are refused and deleted, as on a real device with a port taken.
    char16_t name[] = u"0012ab34cd5X(1)";
    name[11] = char16_t(u'0' + i);
    return name;
}

// A booted handheld whose own service is kept out of the way, and the ten bindings.
struct Setting {
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
    Handheld* handheld = &device.handheld();

    registry::Registry& registry() { return handheld->get<registry::Registry>(); }

    // The store as the applet leaves it, and no port of an earlier pass.
    void resetStore() {
        auto& manager = handheld->get<devices::DeviceManager>();
        for (const auto& device : manager.activeDevices())
            if (device.portRecord) manager.deregisterDevice(device.handle);
        registry().deleteKey(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY);
        for (int i = 0; i < bindingCount; ++i) {
            char16_t port[] = u"COMX";
            port[3] = char16_t(u'0' + i);
            pelmora::testing::storeBinding(*handheld, {.keyName = keyName(i), .port = port, .serverChannel = 1u});
        }
    }
};

// Made and closed again by main: a handheld must be gone before the process's threads end.
std::unique_ptr<Setting> theSetting;
Setting& setting() { return *theSetting; }

void RestorePass(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        setting().resetStore();
        state.ResumeTiming();
        restoreBindings();
    }
}
BENCHMARK(RestorePass)->Name("restore pass");

void BareOperations(benchmark::State& state) {
    setting().resetStore();
    std::u16string paths[bindingCount];
    for (int i = 0; i < bindingCount; ++i)
        paths[i] = std::u16string(STORE_DEVICE_KEY) + u"\\" + keyName(i);
    for (auto _ : state) {
        for (const auto& path : paths) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, &key) != ERROR_SUCCESS)
                state.SkipWithError("open failed");
            WCHAR port[26];
            DWORD bytes = 50, type = 0;
            RegQueryValueExW(key, STORE_VALUE_PORT, nullptr, &type, (BYTE*)port, &bytes);
            DWORD handle = 0x10000;
            RegSetValueExW(key, STORE_VALUE_PORT_HANDLE, 0, REG_DWORD, (const BYTE*)&handle,
                           sizeof handle);
            RegCloseKey(key);
        }
    }
}
BENCHMARK(BareOperations)->Name("bare registry operations");


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    theSetting = std::make_unique<Setting>();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoal("restore pass", "bare registry operations", 1.3,
                       " (" + std::to_string(bindingCount) + " bindings)");
    theSetting.reset();
    benchmark::Shutdown();
    return 0;
}
