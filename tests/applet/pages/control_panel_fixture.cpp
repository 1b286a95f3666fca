/*
 * Drives an emulated handheld from inside a test and reads back what the user would see. Setup
 * installs the applet library, boots the device and routes message boxes to a recording presenter;
 * teardown releases the test's module handle and closes the control panel. Screen queries take a
 * fresh JSON snapshot on each call, so a result kept in a variable does not follow later changes.
 * Actions that set work going need a settle or a poll before the next query.
 */
#include "control_panel_fixture.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/bluetooth/world.h"
#include "emulator/kernel/debug_output.h"
#include "emulator/kernel/kernel.h"
#include "emulator/text/utf.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "emulator/window/input_targets.h"
#include "emulator/window/snapshot.h"
#include "emulator/window/window_system.h"

namespace pelmora::testing {

std::optional<int> AnsweringPresenter::present(const emu::window::MessageBoxView& box) {
    // Shares its mutex with shown(), which returns a copy, so a test can walk the list while
    // another box is being recorded.
    std::lock_guard lock(mutex_);
    shown_.push_back(box);
    return box.defaultButton;
}

std::vector<emu::window::MessageBoxView> AnsweringPresenter::shown() {
    std::lock_guard lock(mutex_);
    return shown_;
}

namespace {
// Loaded on the first applet() call and kept until TearDown, which frees and nulls it so that the
// next test loads the library afresh.
HMODULE internalsModule = nullptr;
}

void ControlPanelTest::SetUp() {
    namespace fs = std::filesystem;
    // The copy comes before boot, and without overwrite_existing it would throw when the folder
    // already holds a library of that name.
    fs::copy_file(PELMORA_APPLET_TEST_LIBRARY,
                  device.handheld().root().windowsFolder() / "pelmoracpl.cpl",
                  fs::copy_options::overwrite_existing);
    device.handheld().boot();
    emu::window::WindowSystem::current().setPresenter(presenter);
    settle();
}

void ControlPanelTest::TearDown() {
    if (internalsModule) FreeLibrary(internalsModule);
    internalsModule = nullptr;
    // A test may have closed the panel itself, so only an open one is closed here.
    if (host().isOpen()) {
        EXPECT_TRUE(host().close()) << "the control panel did not close";
    }
}

emu::hosts::ControlPanelHost& ControlPanelTest::host() {
    return device.handheld().get<emu::hosts::ControlPanelHost>();
}

emu::registry::Registry& ControlPanelTest::registry() {
    return device.handheld().get<emu::registry::Registry>();
}

void ControlPanelTest::openControlPanel() {
    auto error = host().open();
    ASSERT_FALSE(error) << error->what;
    ASSERT_EQ(host().items().size(), 1u);
}

// Nothing is returned both when the panel fails to open and while the applet's call still runs;
// only the first case also records a failure.
std::optional<LONG> ControlPanelTest::openApplet() {
    if (!host().isOpen()) {
        auto error = host().open();
        if (error) {
            ADD_FAILURE() << error->what;
            return std::nullopt;
        }
    }
    EXPECT_TRUE(host().openItem(0)) << "neither a sheet nor an answer";
    settle();
    if (host().openRunning()) return std::nullopt;
    return host().lastOpenResult();
}

void ControlPanelTest::settle() {
    EXPECT_TRUE(emu::kernel::kernel().waitUntilIdle(std::chrono::seconds(10))) << "never idle";
}

// The condition is tested before the deadline, so it runs at least once even with a zero limit,
// and a slow condition can push the wait past `within`.
bool ControlPanelTest::waitFor(const std::function<bool()>& done, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ControlPanelTest::useWorld(const nlohmann::json& world) {
    device.handheld().get<emu::bluetooth::BluetoothStack>().setWorld(
        emu::bluetooth::World::fromJson(world));
}

// Builds a REG_MULTI_SZ: {2, 5} becomes COM2, null, COM5, null and a closing null, 11 characters
// or 22 bytes. An empty list leaves just the closing null.
void ControlPanelTest::offerPorts(const std::vector<int>& indexes) {
    std::u16string list;
    for (int index : indexes) {
        list += u"COM";
        // One character per index, so indexes must lie between 0 and 9.
        list += char16_t(u'0' + index);
        list += u'\0';
    }
    list += u'\0';
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Bluetooth\\Serial\\Ports",
                              0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"SupportedPorts", 0, REG_MULTI_SZ,
                             reinterpret_cast<const BYTE*>(list.data()), DWORD(list.size() * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

HWND ControlPanelTest::devicesPage() { return *applet().devicesPage; }

nlohmann::json ControlPanelTest::screen() { return emu::window::screenSnapshot(); }

nlohmann::json ControlPanelTest::screenWindows() { return screen()["windows"]; }

nlohmann::json ControlPanelTest::sheet() {
    nlohmann::json found;
    // Windows come bottom to top, so letting later matches overwrite earlier ones leaves the
    // topmost.
    for (auto& window : screenWindows())
        if (window.value("kind", "") == "property sheet") found = window;
    return found;
}

int ControlPanelTest::sheetCount() {
    int count = 0;
    for (auto& window : screenWindows()) count += window.value("kind", "") == "property sheet";
    return count;
}

nlohmann::json ControlPanelTest::control(int id) {
    auto& system = emu::window::WindowSystem::current();
    // Held across both the lookup and the description, so the window found is still the one
    // described.
    std::lock_guard lock(system.mutex());
    auto found = emu::window::scopeControl(system, id);
    return found ? emu::window::describeWindow(system, *found) : nlohmann::json();
}

nlohmann::json ControlPanelTest::menuBar() {
    auto& system = emu::window::WindowSystem::current();
    std::lock_guard lock(system.mutex());
    auto bar = emu::window::topMenuBar(system);
    return bar ? emu::window::describeWindow(system, *bar) : nlohmann::json();
}

namespace {
// Searches depth first and returns null when nothing matches. An item that opens a popup never
// matches itself, even if its command is equal; only its children can.
nlohmann::json itemWithCommand(const nlohmann::json& items, int command) {
    for (const auto& item : items) {
        if (item.contains("menu"))
            if (auto found = itemWithCommand(item["menu"], command); !found.is_null()) return found;
        if (item.contains("items"))
            if (auto found = itemWithCommand(item["items"], command); !found.is_null()) return found;
        if (item.value("command", -1) == command && !item.contains("menu")) return item;
    }
    return nlohmann::json();
}
}  // namespace

bool ControlPanelTest::menuItemEnabled(int command) {
    auto bar = menuBar();
    // A bar without soft keys gets past this check, but indexing the non-const JSON then yields
    // null, the search finds nothing and the missing item is reported below.
    if (bar.is_null()) {
        ADD_FAILURE() << "no menu bar";
        return false;
    }
    // The popup of the first soft key holds the page's commands.
    auto item = itemWithCommand(bar["softKeys"][0]["menu"], command);
    if (item.is_null()) {
        ADD_FAILURE() << "no menu item " << command;
        return false;
    }
    return item["enabled"];
}

bool ControlPanelTest::softKeyEnabled(int index) {
    auto bar = menuBar();
    // A negative index becomes a huge size_t in the cast, so it is reported as missing too.
    if (bar.is_null() || bar["softKeys"].size() <= static_cast<size_t>(index)) {
        ADD_FAILURE() << "no soft key " << index;
        return false;
    }
    return bar["softKeys"][static_cast<size_t>(index)]["enabled"];
}

int ControlPanelTest::menuBarCount() {
    int count = 0;
    for (auto& window : screenWindows()) count += window.value("kind", "") == "menu bar";
    return count;
}

std::vector<std::vector<std::string>> ControlPanelTest::listRows() {
    std::vector<std::vector<std::string>> rows;
    auto list = control(1011);
    // An empty result can therefore mean a missing list as well as a list without rows.
    if (list.is_null()) return rows;
    for (auto& row : list["rows"]) rows.push_back(row["cells"].get<std::vector<std::string>>());
    return rows;
}

nlohmann::json ControlPanelTest::topDialog() {
    nlohmann::json found;
    for (auto& window : screenWindows())
        if (window.value("dialog", false)) found = window;
    return found;
}

void ControlPanelTest::storeBinding(const StoredBinding& binding) {
    // The qualified name is needed because the member of the same name hides the free function.
    pelmora::testing::storeBinding(device.handheld(), binding);
}

std::optional<std::u16string> ControlPanelTest::storedText(const std::u16string& path,
                                                           const char16_t* value) {
    auto stored = registry().value(HKEY_LOCAL_MACHINE, path, value);
    if (!stored) return std::nullopt;
    // Bytes become UTF-16 units: COM9 with its terminator is 10 bytes, 5 units, and is cut to 4 at
    // the null. Data without a terminator is returned whole.
    std::u16string text(stored->data.size() / 2, u'\0');
    std::memcpy(text.data(), stored->data.data(), text.size() * 2);
    return text.substr(0, text.find(u'\0'));
}

std::u16string ControlPanelTest::text(UINT id, int capacity) {
    HMODULE strings = LoadLibraryExW(u"Pelmora_Resources.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // LoadStringW counts the terminator in `capacity`, so 8 yields at most 7 characters. The
    // zeroed buffer gives an empty string when the library or the string is missing.
    std::vector<WCHAR> buffer(static_cast<size_t>(capacity) + 1, 0);
    if (strings) LoadStringW(strings, id, buffer.data(), capacity);
    if (strings) FreeLibrary(strings);
    return buffer.data();
}

std::vector<std::string> ControlPanelTest::debugLines() { return emu::kernel::debugOutput().lines(); }

bool ControlPanelTest::debugSaid(const std::string& line) {
    // Compares whole lines, so part of a line does not match.
    for (const auto& said : debugLines())
        if (said == line) return true;
    return false;
}

const AppletInternals& ControlPanelTest::applet() {
    if (!internalsModule) internalsModule = LoadLibraryW(u"pelmoracpl.cpl");
    auto table = reinterpret_cast<AppletInternalsExport>(
        reinterpret_cast<void*>(GetProcAddressW(internalsModule, APPLET_INTERNALS_EXPORT)));
    // Throwing here stops the test before a null function pointer is called.
    if (!table) throw std::runtime_error("the installed applet library is not its test build");
    return *table();
}

}  // namespace pelmora::testing
