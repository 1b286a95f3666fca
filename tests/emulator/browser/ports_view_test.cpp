// The COM ports as the page gets them: a Bluetooth port with its device, channel and the host
// terminal a program opens; a built-in port without one; a deregistered port gone.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/browser/ports_view.h"
#include "platform/device_manager.h"
#include "support/temp_handheld.h"

using pelmora::emu::browser::currentPortsView;
using pelmora::testing::TempHandheld;

namespace {

const nlohmann::json* portNamed(const nlohmann::json& ports, const std::string& name) {
    for (const auto& port : ports)
        if (port.value("name", "") == name) return &port;
    return nullptr;
}

TEST(PortsView, ABluetoothPortShowsItsTerminalWhileItIsRegistered) {
    TempHandheld device(TempHandheld::Power::on, TempHandheld::Image::withoutSystem);
    const auto root = device.handheld().root().folder();
    PORTEMUPortParams record;
    std::memset(&record, 0, sizeof record);
    record.device = 0x0012ab34cd56ull;
    record.channel = 1;
    HANDLE port = RegisterDevice(u"COM", 9, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record));
    ASSERT_NE(port, nullptr);

    const auto ports = currentPortsView(root);
    const auto* com9 = portNamed(ports, "COM9:");
    ASSERT_NE(com9, nullptr) << ports.dump();
    EXPECT_EQ(com9->value("driver", ""), "btd.dll");
    EXPECT_EQ(com9->value("device", ""), "00:12:ab:34:cd:56");
    EXPECT_EQ(com9->value("channel", -1), 1);
    EXPECT_EQ(com9->value("terminal", ""), (root / "dev" / "COM9").string());
    // The built-in serial port is no terminal on the host.
    const auto* com1 = portNamed(ports, "COM1:");
    ASSERT_NE(com1, nullptr) << ports.dump();
    EXPECT_FALSE(com1->contains("terminal")) << com1->dump();

    ASSERT_EQ(DeregisterDevice(port), TRUE);
    EXPECT_EQ(portNamed(currentPortsView(root), "COM9:"), nullptr);
}

}  // namespace
