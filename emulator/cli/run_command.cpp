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
#include "browser/session_recording.h"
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

// The step by which a script brings up the control panel as run shows it: `expect item` starts
// the control panel when it does not run, and checks its first item.
std::vector<std::string> controlPanelStep(emu::Handheld& handheld) {
    if (!handheld.running()) return {};
    auto& host = handheld.get<emu::hosts::ControlPanelHost>();
    const auto items = host.isOpen() ? host.items() : std::vector<emu::hosts::ControlPanelItem>{};
    if (items.empty()) return {};
    return {"expect", "item", emu::toUtf8(items.front().name)};
}

int run(const GlobalOptions& global, int port, const std::string& recordTo) {
    // The recording's file is written first, so that a file that cannot be written stops the
    // command before the handheld starts.
    std::unique_ptr<browser::SessionRecording> recording;
    try {
        recording = std::make_unique<browser::SessionRecording>(
            recordTo.empty() ? std::nullopt : std::optional<std::filesystem::path>(recordTo));
    } catch (const std::runtime_error& error) {
        return fail(error.what());
    }
    StopSignals stopSignals;
    emu::script::Session session(global.rootFolder(), std::filesystem::current_path());
    auto& handheld = session.handheld();
    // Message boxes wait for the person's answer on the page.
    handheld.get<emu::window::WindowSystem>().setPresenter(
        std::make_shared<emu::window::InteractiveMessageBoxPresenter>());
    browser::EventFeed feed;
    auto debugWatch = browser::watchDebugOutput(feed);

    // A handheld that cannot boot (a world.json that does not load) has nothing to show: the
    // command stops with the cause, before any banner.
    if (const auto booted = session.runStep({"boot"}); !booted.held) return fail(booted.found);
    startControlPanel(session);
    // The banner lists the ports the start-up service restored, so it waits for the service.
    handheld.get<emu::kernel::Kernel>().waitUntilIdle(startUpLimit);
    recording->setControlPanelStep(controlPanelStep(handheld));
    if (!recordTo.empty()) recording->switchOn(true);
    {
        browser::StateWatcher watcher(feed, [&handheld, &recording] {
            auto state = browser::handheldState(handheld);
            state["recording"] = recording->summary();
            return state;
        });
        browser::PageInput input(
            session, [&watcher] { watcher.nudge(); }, [&session] { startControlPanel(session); }, recording.get());
        browser::BrowserServer server(
            feed,
            {[&input](const std::vector<std::string>& tokens) { return input.run(tokens); },
             [&handheld](std::size_t index, int pixels) { return itemIcon(handheld, index, pixels); },
             [&recording, &watcher](bool on) {
                 recording->switchOn(on);
                 watcher.nudge();
                 return recording->summary();
             },
             [&input](int x, int y) { return input.expectAt(x, y); },
             [&recording] { return recording->text(); }},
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
    auto record = std::make_shared<std::string>();
    command.add_option("--port", *port, "port on 127.0.0.1 to serve the handheld on (default: a free one)")
        ->check(CLI::Range(0, 65535));
    command.add_option("--record", *record,
                       "record the session as a script into FILE, written as it grows (the page's Record "
                       "switch starts on); replay it with pelmora script FILE on a fresh root")
        ->type_name("FILE");
    command.footer(
        "The page's Record switch records every input as the script step it is, with a wait after "
        "each; Expect this, then a tap on the screen, adds the expect steps that hold there now; "
        "Save downloads the script. A PIN typed into a password edit is never recorded: its step "
        "reads ${PELMORA_PIN1} (and so on) from the environment of the replay.");
    return [port, record, &global] { return run(global, *port, *record); };
}

RegisterCommand registration{
    "run",
    "boot the handheld and show it in a browser: prints the address to open; Ctrl-C switches it off",
    setUp};

}  // namespace

}  // namespace pelmora::cli
