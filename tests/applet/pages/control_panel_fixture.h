// The applet as a user meets it: a booted handheld with the system installed, the control
// panel running as its own process with the applet library loaded, and the test acting as the
// user. The library installed is the test build of pelmoracpl.cpl, so that a test can also look
// at the applet's state through internals/applet_internals.h; the control panel loads it like
// the shipped one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/hosts/control_panel_host.h"
#include "applet/internals/applet_internals.h"
#include "emulator/registry/registry.h"
#include "support/stored_binding.h"
#include "support/temp_handheld.h"
#include "emulator/window/message_box.h"

namespace pelmora::testing {

// Records every message box and answers it with its default button at once.
class AnsweringPresenter : public emu::window::MessageBoxPresenter {
public:
    std::optional<int> present(const emu::window::MessageBoxView& box) override;
    std::vector<emu::window::MessageBoxView> shown();

private:
    std::mutex mutex_;
    std::vector<emu::window::MessageBoxView> shown_;
};

class ControlPanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    emu::hosts::ControlPanelHost& host();
    emu::registry::Registry& registry();
    // Starts the control panel; the test fails when it does not show its item.
    void openControlPanel();
    // The user opens the applet's item and the handheld settles; what CPL_DBLCLK returned, or
    // nothing while the call still runs (the sheet shows).
    std::optional<LONG> openApplet();
    // Waits until every thread waits for input or has ended.
    void settle();
    // Polls until `done` holds, for while a search keeps the handheld busy; false after `within`.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds within = std::chrono::seconds(10));

    // Replaces the neighbourhood: {"radio": ..., "devices": [...]} as world.json holds it.
    void useWorld(const nlohmann::json& world);
    // Only these COM indexes are offered for Bluetooth serial ports.
    void offerPorts(const std::vector<int>& indexes);
    // The open Devices page, as the applet keeps it.
    HWND devicesPage();

    nlohmann::json screen();
    // The visible windows from bottom to top.
    nlohmann::json screenWindows();
    // The topmost property sheet on the screen, null when none shows.
    nlohmann::json sheet();
    int sheetCount();
    // Control `id` where input goes (the topmost dialog, else the active page), null if none.
    nlohmann::json control(int id);
    nlohmann::json menuBar();
    bool menuItemEnabled(int command);
    bool softKeyEnabled(int index);
    int menuBarCount();
    std::vector<std::vector<std::string>> listRows();
    // The topmost dialog on the screen that is not a property page, null when none shows.
    nlohmann::json topDialog();

    void storeBinding(const StoredBinding& binding);
    std::optional<std::u16string> storedText(const std::u16string& path, const char16_t* value);

    std::u16string text(UINT id, int capacity);
    std::vector<std::string> debugLines();
    bool debugSaid(const std::string& line);

    // The applet's own state, in the library the control panel loaded.
    const AppletInternals& applet();

    TempHandheld device{TempHandheld::Power::off};
    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
};

}  // namespace pelmora::testing
