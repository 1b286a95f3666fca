// `pelmora run`: boots the handheld and keeps it running until interrupted.
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

#include "command.h"
#include "core/handheld.h"
#include "bluetooth/device_address.h"
#include "devices/device_manager.h"
#include "kernel/debug_output.h"
#include "kernel/kernel.h"
#include "kernel/text_conversion.h"

namespace pelmora::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

// How long the banner waits for the start-up service to restore the ports.
constexpr std::chrono::seconds startUpLimit{10};

void reportWhatCameUp(emu::Handheld& handheld) {
    std::cout << "Handheld at " << handheld.root().folder().string() << " is running (power cycle "
              << handheld.powerCycle() << ").\n";
    auto devices = handheld.get<emu::devices::DeviceManager>().activeDevices();
    std::cout << "Active devices: " << devices.size() << "\n";
    for (const auto& device : devices) {
        std::cout << "  " << emu::toUtf8(device.name) << " " << emu::toUtf8(device.driverFile);
        if (device.portRecord)
            std::cout << ", channel " << unsigned(device.portRecord->channel) << " of "
                      << emu::bluetooth::formatColonAddress(device.portRecord->device);
        std::cout << "\n";
    }
    std::cout << "Debug output follows; Ctrl-C switches the handheld off.\n" << std::flush;
}

int run(const GlobalOptions& global) {
    emu::Handheld handheld(global.rootFolder(), emu::RootUse::poweredOn);
    // Debug output of the boot is held back until the banner is out, then shows as it is
    // written.
    std::mutex outputMutex;
    std::string heldBack;
    bool live = false;
    auto watch = emu::kernel::debugOutput().watch([&](std::u16string_view text) {
        std::lock_guard lock(outputMutex);
        if (live)
            std::cout << emu::toUtf8(text) << std::flush;
        else
            heldBack += emu::toUtf8(text);
    });
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    handheld.boot();
    // The banner lists the ports the start-up service restored, so it waits for the service.
    handheld.get<emu::kernel::Kernel>().waitUntilIdle(startUpLimit);
    {
        std::lock_guard lock(outputMutex);
        reportWhatCameUp(handheld);
        std::cout << heldBack << std::flush;
        heldBack.clear();
        live = true;
    }
    while (!stopRequested) pause();
    std::cout << "\nSwitching the handheld off.\n";
    handheld.shutdown();
    return done;
}

RegisterCommand registration{
    "run", "boot the handheld and keep it running until interrupted (Ctrl-C)",
    [](CLI::App&, const GlobalOptions& global) -> CommandBody {
        return [&global] { return run(global); };
    }};

}  // namespace

}  // namespace pelmora::cli
