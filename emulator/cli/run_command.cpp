// `pelmora run`: boots the handheld, brings up its control panel, and serves its screen to a
// browser on 127.0.0.1 until interrupted (Ctrl-C switches the handheld off).
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <pthread.h>

#include "browser/browser_server.h"
#include "browser/event_feed.h"
#include "browser/handheld_state.h"
#include "browser/icon_picture.h"
#include "browser/page_input.h"
#include "browser/state_watcher.h"
#include "bluetooth/device_address.h"
#include "command.h"
#include "devices/device_manager.h"
#include "hosts/control_panel_host.h"
#include "kernel/kernel.h"
#include "text/utf.h"
#include "script/session.h"
#include "window/message_box.h"
#include "window/window_system.h"

namespace pelmora::cli {

namespace {

namespace browser = emu::browser;

// Ctrl-C and SIGTERM are taken by sigwait on the main thread alone: blocked before any thread
// starts, so that every thread inherits the mask.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    }
    ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    void wait() {
        int taken = 0;
        sigwait(&signals_, &taken);
    }

private:
    sigset_t signals_{};
    sigset_t previous_{};
};

// What a person sees first: the control panel with the applet's item. When it cannot start
// (no package installed, say), the person learns why and still has the handheld.
void startControlPanel(emu::script::Session& session) {
    if (!session.handheld().running()) return;
    if (auto error = session.handheld().get<emu::hosts::ControlPanelHost>().open())
        std::cerr << "pelmora: the control panel did not start: " << error->what << "\n";
}

// The icon the applet gave its item, as the control panel shows it.
std::optional<std::string> itemIcon(emu::Handheld& handheld, std::size_t index, int pixels) {
    const auto items = handheld.get<emu::hosts::ControlPanelHost>().items();
    if (index >= items.size() || !items[index].icon) return std::nullopt;
    return browser::handheldIconPng(items[index].icon, pixels);
}

// How long the banner waits for the start-up service to restore the ports.
constexpr std::chrono::seconds startUpLimit{10};

// The ports active once the start-up service has run, under the address line.
void reportActivePorts(emu::Handheld& handheld) {
    const auto devices = handheld.get<emu::devices::DeviceManager>().activeDevices();
    std::cout << "Active ports: " << devices.size() << "\n";
    for (const auto& device : devices) {
        std::cout << "  " << emu::toUtf8(device.name) << " " << emu::toUtf8(device.driverFile);
        if (device.portRecord)
            std::cout << ", channel " << device.portRecord->channel << " of "
                      << emu::bluetooth::formatColonAddress(device.portRecord->device);
        std::cout << "\n";
    }
    std::cout << std::flush;
}

int run(const GlobalOptions& global, int port, const std::string& traceFile) {
    StopSignals stopSignals;
    emu::script::Session session(global.rootFolder(), std::filesystem::current_path());
    auto& handheld = session.handheld();
    // Message boxes wait for the person's answer on the page.
    handheld.get<emu::window::WindowSystem>().setPresenter(
        std::make_shared<emu::window::InteractiveMessageBoxPresenter>());
    browser::EventFeed feed;
    auto debugWatch = browser::watchDebugOutput(feed);

    // The trace starts before the boot, so that it holds everything the radio did.
    if (!traceFile.empty())
        if (const auto traced = session.runStep({"trace", traceFile}); !traced.held) return fail(traced.found);
    // A handheld that cannot boot (a world.json that does not load) has nothing to show: the
    // command stops with the cause, before any banner.
    if (const auto booted = session.runStep({"boot"}); !booted.held) return fail(booted.found);
    startControlPanel(session);
    // The banner lists the ports the start-up service restored, so it waits for the service.
    handheld.get<emu::kernel::Kernel>().waitUntilIdle(startUpLimit);
    {
        browser::StateWatcher watcher(feed, [&handheld] { return browser::handheldState(handheld); });
        browser::PageInput input(
            session, [&watcher] { watcher.nudge(); }, [&session] { startControlPanel(session); });
        browser::BrowserServer server(
            feed,
            {[&input](const std::vector<std::string>& tokens) { return input.run(tokens); },
             [&handheld](std::size_t index, int pixels) { return itemIcon(handheld, index, pixels); }},
            port, browser::makeRunToken());
        std::cout << "The handheld is at " << server.address() << "\n";
        reportActivePorts(handheld);
        stopSignals.wait();
        std::cout << "\nSwitching the handheld off.\n" << std::flush;
        server.stop();
    }
    if (handheld.running()) handheld.shutdown();
    return done;
}

CommandBody setUp(CLI::App& command, const GlobalOptions& global) {
    auto port = std::make_shared<int>(0);
    command.add_option("--port", *port, "port on 127.0.0.1 to serve the handheld on (default: a free one)")
        ->check(CLI::Range(0, 65535));
    auto traceFile = std::make_shared<std::string>();
    command.add_option("--trace", *traceFile,
                       "write the radio traffic to FILE as a btsnoop trace (tshark -r FILE reads it; PINs and link keys masked)")
        ->option_text("FILE");
    return [port, traceFile, &global] { return run(global, *port, *traceFile); };
}

RegisterCommand registration{
    "run",
    "boot the handheld and show it in a browser: prints the address to open; Ctrl-C switches it off",
    setUp};

}  // namespace

}  // namespace pelmora::cli
