// A handheld with the start-up service installed, not yet booted, and the means to store
// bindings in its device store the way the applet leaves them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/devices/device_manager.h"
#include "emulator/kernel/debug_output.h"
#include "emulator/kernel/kernel.h"
#include "emulator/registry/registry.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "support/stored_binding.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {

inline const GUID zeroUuid{};
inline const GUID rfcommUuid{0x00000003u, 0x0000, 0x1000,
                             {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

inline bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() : device_(TempHandheld::Power::off) {}
    void TearDown() override {
        if (handheld().running()) shutdown();
    }

    // PMR_Deinit waits for the service's worker to end; one that did not end it would wait for
    // good. `step`, which reaches PMR_Deinit, fails the test within seconds instead, naming
    // that, and ends its process: the thread that waits holds the handheld.
    static void endsWithinSeconds(const char* what, std::function<void()> step) {
        using namespace std::chrono_literals;
        std::packaged_task<void()> task(std::move(step));
        std::future<void> ended = task.get_future();
        std::thread(std::move(task)).detach();
        if (ended.wait_for(10s) == std::future_status::ready) return ended.get();
        ADD_FAILURE() << what << " did not end within 10 s: PMR_Deinit did not end the service's worker";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    void shutdown() {
        endsWithinSeconds("the shutdown", [this] { handheld().shutdown(); });
    }
    void reboot() {
        shutdown();
        handheld().boot();
    }

    emu::Handheld& handheld() { return device_.handheld(); }
    emu::registry::Registry& registry() { return handheld().get<emu::registry::Registry>(); }
    emu::bluetooth::BluetoothStack& stack() { return handheld().get<emu::bluetooth::BluetoothStack>(); }

    static std::u16string keyPath(const std::u16string& keyName) { return bindingKeyPath(keyName); }

    void storeBinding(const StoredBinding& binding) { testing::storeBinding(handheld(), binding); }

    void setBinary(const std::u16string& keyName, const char16_t* value, std::vector<BYTE> data) {
        registry().setValue(HKEY_LOCAL_MACHINE, keyPath(keyName), value, REG_BINARY, data);
    }

    std::optional<DWORD> dwordValue(const std::u16string& keyName, const char16_t* value) {
        auto stored = registry().value(HKEY_LOCAL_MACHINE, keyPath(keyName), value);
        if (!stored || stored->type != REG_DWORD || stored->data.size() != 4) return std::nullopt;
        DWORD number;
        std::memcpy(&number, stored->data.data(), 4);
        return number;
    }

    bool bindingExists(const std::u16string& keyName) {
        return registry().keyExists(HKEY_LOCAL_MACHINE, keyPath(keyName));
    }

    // Boots and waits until the service has done its restore pass and waits for events.
    void bootAndSettle() {
        handheld().boot();
        settle();
    }
    void settle() {
        using namespace std::chrono_literals;
        ASSERT_TRUE(handheld().get<emu::kernel::Kernel>().waitUntilIdle(5s));
    }

    std::vector<emu::devices::ActiveDevice> bluetoothPorts() {
        std::vector<emu::devices::ActiveDevice> ports;
        for (auto& device : handheld().get<emu::devices::DeviceManager>().activeDevices())
            if (device.portRecord) ports.push_back(device);
        return ports;
    }

    std::string debugText() { return handheld().get<emu::kernel::DebugOutput>().textUtf8(); }

    TempHandheld device_;
};

}  // namespace pelmora::testing
