// The start-up service's restore pass over 10 stored bindings, its ports and their host
// terminals made, against the registry work it cannot do without, the same calls with the same
// arguments: the walk over the binding keys, for each one an open by its full path, the reads
// of "Port" and "ServerChannel", then the write of "PortHandle" or, for the two ports the
// built-in drivers hold, the delete of the key. Both
// are bound by fsync, so run it on an idle disk: a busy one makes every durable write slower
// and the ratio closer to 1.
#include "paired_runs.h"

#include <stdexcept>
#include <string>

#include "common/store_paths.h"
#include "emulator/devices/device_manager.h"
#include "emulator/handheld/handheld.h"
#include "emulator/registry/registry.h"
#include "platform/registry.h"
#include "service/binding_restore.h"
#include "support/stored_binding.h"
#include "support/temp_handheld.h"

namespace {

using namespace pelmora::emu;

constexpr int bindingCount = 10;

std::u16string keyName(int i) {
    // Ten devices, one binding each, on COM0 to COM9: COM1 and COM3 are the built-in drivers',
    // so two of the ten are refused and deleted, as on a real device with a port taken.
    char16_t name[] = u"0012ab34cd5X(1)";
    name[11] = char16_t(u'0' + i);
    return name;
}
bool refused(int i) { return i == 1 || i == 3; }

// A booted handheld whose own service is kept out of the way, and the ten bindings.
struct Setting {
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on,
                                          pelmora::testing::TempHandheld::Image::withoutSystem};
    Handheld* handheld = &device.handheld();

    registry::Registry& registry() { return handheld->get<registry::Registry>(); }
    devices::DeviceManager& devices() { return handheld->get<devices::DeviceManager>(); }

    // The store as the applet leaves it, and no port of an earlier pass.
    void resetStore() {
        for (const auto& device : devices().activeDevices())
            if (device.portRecord) devices().deregisterDevice(device.handle);
        registry().deleteKey(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY);
        for (int i = 0; i < bindingCount; ++i) {
            char16_t port[] = u"COMX";
            port[3] = char16_t(u'0' + i);
            pelmora::testing::storeBinding(*handheld, {.keyName = keyName(i), .port = port, .serverChannel = 1u});
        }
    }
};

// The registry calls of the pass, with the same arguments, and nothing else: each key is
// opened by its full path under HKEY_LOCAL_MACHINE, as the pass opens it.
void bareOperations() {
    HKEY container = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY, 0, 0, &container) != ERROR_SUCCESS)
        throw std::runtime_error("no store");
    const std::u16string prefix = std::u16string(STORE_DEVICE_KEY) + u"\\";
    WCHAR name[50];
    for (DWORD index = 0;;) {
        DWORD chars = 50;
        if (RegEnumKeyExW(container, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::u16string path = prefix + name;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, &key) != ERROR_SUCCESS)
            throw std::runtime_error("open failed");
        WCHAR port[26];
        DWORD bytes = 50, type = 0, channel = 0;
        RegQueryValueExW(key, STORE_VALUE_PORT, nullptr, &type, (BYTE*)port, &bytes);
        bytes = sizeof channel;
        RegQueryValueExW(key, STORE_VALUE_SERVER_CHANNEL, nullptr, &type, (BYTE*)&channel, &bytes);
        if (refused(port[3] - u'0')) {
            RegCloseKey(key);
            RegDeleteKeyW(container, name);
            continue;
        }
        DWORD handle = 0x10000;
        RegSetValueExW(key, STORE_VALUE_PORT_HANDLE, 0, REG_DWORD, (const BYTE*)&handle, sizeof handle);
        RegCloseKey(key);
        ++index;
    }
    RegCloseKey(container);
}

}  // namespace

int main(int argc, char** argv) {
    Setting setting;
    bench::PairedRuns runs("The start-up service's restore pass against the registry work it cannot do without");
    // Each iteration from the store as the applet left it; only the pass is measured.
    auto each = [&setting](void (*pass)(), bool untilTerminals) {
        return [&setting, pass, untilTerminals](std::size_t n, bench::Stopwatch& watch) {
            for (std::size_t i = 0; i < n; ++i) {
                setting.resetStore();
                watch.start();
                pass();
                // Whoever asks for the ports waits for their terminals.
                if (untilTerminals) setting.devices().activeDevices();
                watch.stop();
            }
        };
    };
    runs.addSample("restore pass", each(restoreBindings, false));
    runs.addSample("restore pass until its terminals stand", each(restoreBindings, true));
    runs.addSample("bare registry operations", each(bareOperations, false));
    runs.goal("restore pass", "bare registry operations", 1.3,
              " (" + std::to_string(bindingCount) + " bindings)");
    runs.context("restore pass until its terminals stand", "bare registry operations");
    return runs.run(argc, argv);
}
