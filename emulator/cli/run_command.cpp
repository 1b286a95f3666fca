// `pelmora run`: boots the handheld and keeps it running until interrupted.
#include <csignal>
#include <iostream>
#include <unistd.h>

#include "command.h"
#include "core/handheld.h"
#include "devices/device_manager.h"
#include "kernel/debug_output.h"
#include "kernel/text_conversion.h"

namespace pelmora::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

void reportWhatCameUp(emu::Handheld& handheld) {
    std::cout << "Handheld at " << handheld.root().folder().string() << " is running (power cycle "
              << handheld.powerCycle() << ").\n";
    auto devices = handheld.get<emu::devices::DeviceManager>().activeDevices();
    std::cout << "Active devices: " << devices.size() << "\n";
    for (const auto& device : devices)
        std::cout << "  " << emu::toUtf8(device.name) << " "
                  << emu::toUtf8(device.driverFile) << "\n";
    std::cout << "Debug output follows; Ctrl-C switches the handheld off.\n" << std::flush;
}

int run(const GlobalOptions& global) {
    emu::Handheld handheld(global.rootFolder());
    // Debug output shows as it is written, from the first line of the boot on.
    auto watch = emu::kernel::debugOutput().watch([](std::u16string_view text) {
        std::cout << emu::toUtf8(text) << std::flush;
    });
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    handheld.boot();
    reportWhatCameUp(handheld);
    while (!stopRequested) pause();
    std::cout << "\nSwitching the handheld off.\n";
    handheld.shutdown();
    return 0;
}

RegisterCommand registration{
    "run", "boot the handheld and keep it running until interrupted (Ctrl-C)",
    [](CLI::App&, const GlobalOptions& global) -> CommandBody {
        return [&global] { return run(global); };
    }};

}  // namespace

}  // namespace pelmora::cli
