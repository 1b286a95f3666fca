// `pelmora run`: boots the handheld, brings up its control panel, and serves its screen to a
// browser on 127.0.0.1 until interrupted (Ctrl-C switches the handheld off).
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>

#include "browser/browser_server.h"
#include "browser/event_feed.h"
#include "browser/handheld_state.h"
#include "browser/icon_picture.h"
#include "browser/screen_picture.h"
#include "browser/page_input.h"
#include "browser/ports_view.h"
#include "browser/session_recording.h"
#include "browser/state_watcher.h"
#include "bluetooth/device_address.h"
#include "command.h"
#include "control_channel.h"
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

// A COM port as run prints it: "COM6: btd.dll, channel 1 of 00:12:ab:34:cd:56, dev/COM6 at
// PATH", from the ports the page shows.
std::string describePort(const nlohmann::json& port) {
    std::string text = port.value("name", "") + " " + port.value("driver", "");
    if (port.contains("channel"))
        text += ", channel " + std::to_string(port["channel"].get<int>()) + " of " + port.value("device", "");
    if (port.contains("terminal")) {
        const std::filesystem::path terminal = port["terminal"].get<std::string>();
        text += ", dev/" + terminal.filename().string() + " at " + terminal.string();
    }
    return text;
}

// The ports active once the start-up service has run, under the address line; then each port
// as it appears and goes, for as long as the handheld runs.
class PortLines {
public:
    // The ports the handheld has now, from each look of the state watcher.
    void see(const nlohmann::json& ports) {
        if (!ports.is_array()) return;  // between power cycles
        std::map<std::string, std::string> now;
        for (const auto& port : ports) now[port.value("name", "")] = describePort(port);
        std::lock_guard lock(mutex_);
        if (started_) {
            for (const auto& [name, text] : shown_)
                if (!now.contains(name)) std::cout << "Port gone: " << text << "\n";
            for (const auto& [name, text] : now)
                if (auto before = shown_.find(name); before == shown_.end() || before->second != text)
                    std::cout << "Port up: " << text << "\n";
            std::cout << std::flush;
        }
        shown_ = std::move(now);
    }

    void start(const nlohmann::json& ports) {
        std::lock_guard lock(mutex_);
        shown_.clear();
        for (const auto& port : ports) shown_[port.value("name", "")] = describePort(port);
        std::cout << "Active ports: " << shown_.size() << "\n";
        for (const auto& [name, text] : shown_) std::cout << "  " << text << "\n";
        std::cout << std::flush;
        started_ = true;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> shown_;
    bool started_ = false;
};

// How long a pending refresh of the control panel waits for the handheld to handle a step.
constexpr std::chrono::seconds refreshSettleLimit{2};

// The handheld this run holds, as the commands carried out on it see it.
class ThisRun final : public RunningHandheld {
public:
    explicit ThisRun(emu::script::Session& session) : session_(session) {}
    emu::script::Session& session() override { return session_; }
    void refreshControlPanel() override {
        refreshPending_ = true;
        refreshWhenFree();
    }
    // Run after each of the page's steps and commands, one at a time with them: the control
    // panel comes up again once nothing the person is using lies over it or in it (a notice
    // of the installer waits above it; a control panel started now would cover it).
    void refreshWhenFree() {
        if (!refreshPending_ || !session_.handheld().running()) return;
        // What the step just did (a tap on the notice's OK, say) is handled first.
        session_.handheld().get<emu::kernel::Kernel>().waitUntilIdle(refreshSettleLimit);
        auto& host = session_.handheld().get<emu::hosts::ControlPanelHost>();
        if (host.openRunning()) return;  // the person is in the applet's sheet
        {
            auto& windows = session_.handheld().get<emu::window::WindowSystem>();
            std::lock_guard lock(windows.mutex());
            if (!windows.messageBoxes().empty()) return;
        }
        refreshPending_ = false;
        if (host.isOpen()) host.close();
        startControlPanel(session_);
    }

private:
    emu::script::Session& session_;
    bool refreshPending_ = false;
};

// The step by which a script brings up the control panel as run shows it: `expect item` starts
// the control panel when it does not run, and checks its first item.
std::vector<std::string> controlPanelStep(emu::Handheld& handheld) {
    if (!handheld.running()) return {};
    auto& host = handheld.get<emu::hosts::ControlPanelHost>();
    const auto items = host.isOpen() ? host.items() : std::vector<emu::hosts::ControlPanelItem>{};
    if (items.empty()) return {};
    return {"expect", "item", emu::toUtf8(items.front().name)};
}

int run(const GlobalOptions& global, int port, const std::string& traceFile, const std::string& recordTo) {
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

    // The trace starts before the boot, so that it holds everything the radio did.
    if (!traceFile.empty())
        if (const auto traced = session.runStep({"trace", traceFile}); !traced.held) return fail(traced.found);
    // A handheld that cannot boot (a world.json that does not load) has nothing to show: the
    // command stops with the cause, before any banner.
    if (const auto booted = session.runStep({"boot"}); !booted.held) return fail(booted.found);
    startControlPanel(session);
    // The banner lists the ports the start-up service restored, so it waits for the service.
    handheld.get<emu::kernel::Kernel>().waitUntilIdle(startUpLimit);
    recording->setControlPanelStep(controlPanelStep(handheld));
    if (!recordTo.empty()) recording->switchOn(true);
    {
        PortLines portLines;
        browser::StateWatcher watcher(feed, [&handheld, &portLines, &recording] {
            auto state = browser::handheldState(handheld);
            portLines.see(state["ports"]);
            state["recording"] = recording->summary();
            return state;
        }, [] { return browser::pngDataAddress(browser::currentScreenPng()); });
        ThisRun thisRun(session);
        browser::PageInput input(
            session,
            [&watcher, &thisRun] {
                thisRun.refreshWhenFree();
                watcher.nudge();
            },
            [&session] { startControlPanel(session); }, recording.get());
        browser::BrowserServer server(
            feed,
            {[&input](const std::vector<std::string>& tokens) { return input.run(tokens); },
             [&handheld](std::size_t index, int pixels) { return itemIcon(handheld, index, pixels); },
             [] { return browser::currentScreenPng(); },
             [&recording, &watcher](bool on) {
                 recording->switchOn(on);
                 watcher.nudge();
                 return recording->summary();
             },
             [&input](int x, int y) { return input.expectAt(x, y); },
             [&recording] { return recording->text(); }},
            port, browser::makeRunToken());
        std::optional<ControlServer> control;
        try {
            control.emplace(handheld.root(), [&input, &thisRun](const ControlRequest& request, std::ostream& out,
                                                               std::ostream& err) {
                const ControlCommand* command = controlCommand(request.command);
                if (!command) return fail(err, "the running handheld does not take \"" + request.command + "\"");
                return input.exclusively([&](emu::script::Session&) { return (*command)(thisRun, request, out, err); });
            });
        } catch (const std::exception& error) {
            std::cerr << "pelmora: other commands cannot reach this run: " << error.what() << "\n";
        }
        std::cout << "The handheld is at " << server.address() << "\n";
        portLines.start(browser::currentPortsView(handheld.root().folder()));
        stopSignals.wait();
        control.reset();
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
    auto traceFile = std::make_shared<std::string>();
    command.add_option("--trace", *traceFile,
                       "write the radio traffic to FILE as a btsnoop trace (tshark -r FILE reads it; PINs and link keys masked)")
        ->option_text("FILE");
    command.add_option("--record", *record,
                       "record the session as a script into FILE, written as it grows (the page's Record "
                       "switch starts on); replay it with pelmora script FILE on a fresh root")
        ->type_name("FILE");
    command.footer(
        "The page's Record switch records every input as the script step it is, with a wait after "
        "each; Expect this, then a tap on the screen, adds the expect steps that hold there now; "
        "Save downloads the script. A PIN typed into a password edit is never recorded: its step "
        "reads ${PELMORA_PIN1} (and so on) from the environment of the replay.");
    return [port, traceFile, record, &global] { return run(global, *port, *traceFile, *record); };
}

RegisterCommand registration{
    "run",
    "boot the handheld and show it in a browser: prints the address to open and each COM port as it "
    "comes and goes; Ctrl-C switches it off. While it runs, install, uninstall, world FILE, script FILE, "
    "reg import and reg export are carried out on it, through the socket .control in the root (mode 0600)",
    setUp};

}  // namespace

}  // namespace pelmora::cli
