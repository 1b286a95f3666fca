/*
 * Runs the applet's worker routines on an emulated handheld and checks what they leave behind.
 * SetUp builds the page on a thread with its own message loop, hooks its status line and hands the
 * page to the applet; a test then arranges devices, ports and PINs, starts workers and plays the
 * user at the PIN dialog. startWorker counts what the platform has handed out while no worker
 * runs, and finishWorker compares that with a new count once none is left running. TearDown ends
 * leftover workers before it closes the page. The sdp functions are separate and build service
 * records as bytes.
 */
#include "discovery_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "applet/resource_ids.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/com/com_accounting.h"
#include "emulator/handheld/handheld.h"
#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "emulator/devices/device_manager.h"
#include "emulator/kernel/debug_output.h"
#include "emulator/kernel/kernel.h"
#include "emulator/kernel/modules.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "emulator/window/builtin_classes.h"
#include "emulator/window/user_input.h"

namespace pelmora::testing {

namespace {

// Answers come at once, in their order, in every test of this program.
const int answersAtOnce = setenv("PELMORA_BT_TIME_SCALE", "0", 1);

constexpr UINT quitPageThread = WM_APP + 7;

// Guards statusHistory, which the page's thread appends to while the test's thread reads it.
std::mutex statusMutex;
std::vector<std::u16string> statusHistory;
WNDPROC staticProcedure = nullptr;

// The status line, watched: every text it is given is kept.
LRESULT CALLBACK watchedStatusLine(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        std::lock_guard lock(statusMutex);
        // The text is copied because the sender's pointer need only be good during the message. A
        // null pointer is kept as an empty string, since a string cannot be built from null.
        statusHistory.emplace_back(lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
    }
    return staticProcedure(window, message, wParam, lParam);
}

// A window can be destroyed only by the thread that created it, so TearDown posts this message
// instead of calling DestroyWindow itself. The quit then ends the message loop in SetUp.
BOOL CALLBACK quietDevicesPage(HWND page, UINT message, WPARAM, LPARAM) {
    if (message == quitPageThread) {
        DestroyWindow(page);
        PostQuitMessage(0);
        return TRUE;
    }
    return FALSE;
}

// Polls every 2 ms for about 10 seconds. The condition is tried before the clock, so one that
// already holds returns without a sleep; it may be called many times and must bear that.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Gives bindDevices the signature of a thread routine, with 0 for its selection argument.
// startBind picks this one for 0 and the applet's bindThread for anything else.
DWORD WINAPI automaticBind(LPVOID) {
    loadedApplet().bindDevices(*loadedApplet().devicesPage, 0);
    return 0;
}

}  // namespace

namespace sdp {

// The first byte of an SDP element holds its type in the upper five bits and its size code in the
// lower three. Values follow with the high byte first: uint16(0x0100) gives 09 01 00.
Bytes uint8(std::uint8_t value) { return {0x08, value}; }
Bytes uint16(std::uint16_t value) { return {0x09, std::uint8_t(value >> 8), std::uint8_t(value)}; }
Bytes uint32(std::uint32_t value) {
    return {0x0A, std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}
Bytes uuid16(std::uint16_t value) { return {0x19, std::uint8_t(value >> 8), std::uint8_t(value)}; }
// The 16-bit value fills the third and fourth bytes of the UUID: 0x1101 gives 1C 00 00 11 01 and
// then the fixed rest of the base UUID.
Bytes uuid128(std::uint16_t shortValue) {
    return {0x1C, 0x00, 0x00, std::uint8_t(shortValue >> 8), std::uint8_t(shortValue),
            0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
}
// Below 256 bytes the length takes one byte, from there on two: 255 gives 25 FF, 256 gives 26 01
// 00. The length must fit in 16 bits. The bytes go in unchanged, so a test can pass text in any
// encoding.
Bytes text(const std::string& bytes) {
    Bytes element = bytes.size() < 256 ? Bytes{0x25, std::uint8_t(bytes.size())}
                                       : Bytes{0x26, std::uint8_t(bytes.size() >> 8),
                                               std::uint8_t(bytes.size())};
    element.insert(element.end(), bytes.begin(), bytes.end());
    return element;
}
// The length counts the bytes of the body, not its elements: two uuid16 elements make 35 06 and
// six bytes. As with text, the body must stay below 65536 bytes.
Bytes sequence(const std::vector<Bytes>& elements) {
    Bytes body;
    for (const auto& element : elements) body.insert(body.end(), element.begin(), element.end());
    Bytes element = body.size() < 256 ? Bytes{0x35, std::uint8_t(body.size())}
                                      : Bytes{0x36, std::uint8_t(body.size() >> 8),
                                              std::uint8_t(body.size())};
    element.insert(element.end(), body.begin(), body.end());
    return element;
}
// Ids and values alternate in one flat sequence, in the order given; nothing is sorted here.
Bytes record(const std::vector<std::pair<std::uint16_t, Bytes>>& attributes) {
    std::vector<Bytes> elements;
    for (const auto& [id, value] : attributes) {
        elements.push_back(uint16(id));
        elements.push_back(value);
    }
    return sequence(elements);
}
// Channel 3 gives 35 0C, then 35 03 19 01 00 for L2CAP and 35 05 19 00 03 08 03 for RFCOMM: 5 and
// 7 bytes, together the 0C of the outer length.
Bytes rfcommProtocols(std::uint8_t channel) {
    return sequence({sequence({uuid16(0x0100)}), sequence({uuid16(0x0003), uint8(channel)})});
}
Bytes serialPortRecord(std::uint8_t channel, const std::optional<std::string>& name) {
    // The record handle is made from the channel, so records on different channels have different
    // handles: channel 3 gives 0x10003.
    std::vector<std::pair<std::uint16_t, Bytes>> attributes = {
        {0x0000, uint32(0x10000 + channel)},
        {0x0001, sequence({uuid16(0x1101)})},
        {0x0004, rfcommProtocols(channel)},
    };
    // Only an absent name leaves the attribute out. A name that is present but has no characters
    // is written as a text element of length 0.
    if (name) attributes.push_back({0x0100, text(*name)});
    return record(attributes);
}
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace sdp

void DiscoveryFixture::SetUp() {
    (void)answersAtOnce;
    AppletFixture::SetUp();
    {
        std::lock_guard lock(statusMutex);
        // The history is shared by the tests of this program, so what an earlier one collected is
        // dropped before the new page can write to it.
        statusHistory.clear();
    }
    ui_ = std::make_unique<UiThread>([this] {
        HRSRC found = FindResourceW(appletLibrary, MAKEINTRESOURCEW(IDD_DEVICES_PAGE), RT_DIALOG);
        auto pageTemplate =
            static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(appletLibrary, found)));
        page = CreateDialogIndirectParamW(appletLibrary, pageTemplate, nullptr, quietDevicesPage, 0);
        HWND status = GetDlgItem(page, IDC_STATUS_LINE);
        // The procedure returned here is the one watchedStatusLine passes its messages on to. The
        // hook is set before the page is announced as ready, so no text a worker writes is missed.
        staticProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(status, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(watchedStatusLine)));
        addDeviceListColumns(page);
        // Set last: the test's thread reads page only after seeing this flag. It is set even when
        // the dialog could not be made, and the null check after the wait then reports that.
        pageReady_ = true;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    ASSERT_TRUE(eventually([this] { return pageReady_.load(); }));
    ASSERT_NE(page, nullptr);
    devicesPage = page;
    appletInstance = (HINSTANCE)appletLibrary;
}

void DiscoveryFixture::TearDown() {
    // A worker a failed test left waiting (in a dialog, say) is ended.
    for (HANDLE worker : workers_) {
        // A wait of zero only asks whether the thread has ended; a timeout means it still runs.
        // Closing the handle would not stop it, and it must be gone before the page it may be
        // sending messages to is destroyed.
        if (WaitForSingleObject(worker, 0) == WAIT_TIMEOUT) TerminateThread(worker, 1);
        CloseHandle(worker);
    }
    workers_.clear();
    // Both checks matter when SetUp stopped early, with no page or no thread. The applet's
    // devicesPage is cleared only after the page's thread has been waited for.
    if (page) PostMessageW(page, quitPageThread, 0, 0);
    if (ui_) EXPECT_TRUE(ui_->finished(std::chrono::seconds(10)));
    ui_.reset();
    devicesPage = nullptr;
    page = nullptr;
    AppletFixture::TearDown();
}

void DiscoveryFixture::useWorld(const nlohmann::json& world) {
    emu::bluetooth::BluetoothStack::current().setWorld(emu::bluetooth::World::fromJson(world));
}

// A REG_MULTI_SZ value ends each string with a null and the list with one more: 5 and 6 give COM5,
// null, COM6, null, null, which is 11 characters or 22 bytes. An index must be a single digit, as
// it is added to the character 0.
void DiscoveryFixture::offerPorts(const std::vector<int>& indexes) {
    std::u16string list;
    for (int index : indexes) {
        list += u"COM";
        list += char16_t(u'0' + index);
        list += u'\0';
    }
    list += u'\0';
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Bluetooth\\Serial\\Ports",
                              0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"SupportedPorts", 0, REG_MULTI_SZ, (const BYTE*)list.data(),
                   DWORD(list.size() * 2));
    RegCloseKey(key);
}

// The PIN is stored as the blob protectLastPin makes. The blob's memory is this function's to
// free, after the registry has copied the bytes.
void DiscoveryFixture::rememberLastPin(const std::u16string& pin) {
    DATA_BLOB blob;
    ASSERT_TRUE(protectLastPin(pin.c_str(), &blob));
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY, 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, STORE_VALUE_LAST_PIN, 0, REG_BINARY, blob.pbData, blob.cbData);
    RegCloseKey(key);
    LocalFree(blob.pbData);
}

// The PINs are stored as plain text, one string each. An empty PIN would end the list early,
// because a multi-string stops at its first empty string.
void DiscoveryFixture::storePinEntries(const std::vector<std::u16string>& pins) {
    std::u16string list;
    for (const auto& pin : pins) list += pin + u'\0';
    list += u'\0';
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY, 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, STORE_VALUE_PIN_ENTRIES, 0, REG_MULTI_SZ, (const BYTE*)list.data(),
                   DWORD(list.size() * 2));
    RegCloseKey(key);
}

void DiscoveryFixture::resetPage() {
    resetDeviceTable(page);
    fillDeviceList(page, FILL_ALL_ROWS, 0);
}

// The counts are read one after another, not at one instant, so two sets can be compared only if
// no worker was running while either was taken.
DiscoveryFixture::Holdings DiscoveryFixture::holdings() {
    auto& kernel = emu::kernel::kernel();
    const auto com = emu::com::ComAccounting::instance().usage();
    Holdings now;
    now.winsockStarts =
        emu::bluetooth::BluetoothStack::winsock(*kernel.processes().current()).startCount();
    now.handles = kernel.handles().size();
    now.modules = emu::Handheld::current().get<emu::kernel::Modules>().loadedCount();
    now.links = emu::bluetooth::BluetoothStack::current().linkCount();
    now.comObjects = com.liveObjects;
    now.comBlocks = com.liveAllocations;
    now.foreignFrees = com.foreignFrees;
    return now;
}

int DiscoveryFixture::workersRunning() const {
    int running = 0;
    for (HANDLE worker : workers_)
        if (WaitForSingleObject(worker, 0) == WAIT_TIMEOUT) running++;
    return running;
}

// Workers that overlap share one starting count, taken before the first of them. The returned
// handle stays the fixture's: TearDown closes it, and a test that closed it sooner would upset the
// handle count finishWorker expects.
HANDLE DiscoveryFixture::startWorker(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    if (workersRunning() == 0) {
        beforeWorkers_ = holdings();
        workersSince_ = 0;
    }
    workersSince_++;
    HANDLE worker = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    EXPECT_NE(worker, nullptr);
    if (worker) workers_.push_back(worker);
    return worker;
}

// Waits in steps of 5 ms so that a PIN dialog can be answered in between. False means no worker or
// about 20 seconds gone by; differing counts fail the test but still return true.
bool DiscoveryFixture::finishWorker(HANDLE worker) {
    if (!worker) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (WaitForSingleObject(worker, 5) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (HWND dialog = openPinDialog()) {
            // A set of window handles, so a dialog met again in a later step is counted once. If
            // settle fails, nothing is tapped and the next step tries again.
            pinDialogs_.insert(dialog);
            if (settle()) emu::window::input::tap(IDC_PIN_CANCEL);
        }
    }
    // While another worker runs, what it holds would look like something left behind. The
    // comparison is left to the call that finds none running.
    if (workersRunning() > 0) return true;
    // The workers' own thread handles are the new handles allowed.
    Holdings expected = beforeWorkers_;
    // With 40 handles at the start and two workers begun since, 42 are expected: ended workers
    // keep their handles open until TearDown.
    expected.handles += workersSince_;
    const Holdings now = holdings();
    EXPECT_EQ(now.winsockStarts, expected.winsockStarts) << "Winsock left started";
    EXPECT_EQ(now.handles, expected.handles) << "a lookup or another handle left open";
    EXPECT_EQ(now.modules, expected.modules) << "a module left loaded";
    EXPECT_EQ(now.links, expected.links) << "an ACL connection left open";
    EXPECT_EQ(now.comObjects, expected.comObjects) << "an SDP object not released";
    EXPECT_EQ(now.comBlocks, expected.comBlocks) << "a block of the task allocator not freed";
    EXPECT_EQ(now.foreignFrees, expected.foreignFrees) << "a block freed that was not handed out";
    return true;
}

bool DiscoveryFixture::runWorker(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    return finishWorker(startWorker(routine, parameter));
}

HANDLE DiscoveryFixture::startBind(int fromSelection) {
    return startWorker(fromSelection ? bindThread : automaticBind, nullptr);
}

bool DiscoveryFixture::runBind(int fromSelection) { return finishWorker(startBind(fromSelection)); }

// The title comes from the applet's own strings. The dialog must also be visible and hold the PIN
// field, so one still being built, or another with the same title, does not count.
HWND DiscoveryFixture::openPinDialog() {
    const std::u16string title = text(IDS_PIN_DIALOG_TITLE, 256);
    HWND dialog = FindWindowW(emu::window::kDialogClass, title.c_str());
    return dialog && IsWindowVisible(dialog) && GetDlgItem(dialog, IDC_PIN_EDIT) ? dialog : nullptr;
}

// The condition stores the handle it finds, so the window counted is the one that ended the wait.
// False can also mean that settle failed after the dialog showed.
bool DiscoveryFixture::waitForPinDialog() {
    HWND dialog = nullptr;
    if (!eventually([&] { return (dialog = openPinDialog()) != nullptr; })) return false;
    pinDialogs_.insert(dialog);
    return settle();
}

// An empty pin types nothing and taps the accepting button with the field as it stands. Each step
// runs only if the one before succeeded.
bool DiscoveryFixture::typePin(const std::u16string& pin) {
    return waitForPinDialog() && (pin.empty() || emu::window::input::type(IDC_PIN_EDIT, pin)) &&
           emu::window::input::tap(IDC_PIN_OK);
}

bool DiscoveryFixture::cancelPinDialog() {
    return waitForPinDialog() && emu::window::input::tap(IDC_PIN_CANCEL);
}

std::vector<Box> DiscoveryFixture::boxes() {
    std::vector<Box> shown;
    for (const auto& view : presenter->shown()) shown.push_back({view.text, view.caption});
    return shown;
}

Box DiscoveryFixture::box(UINT textId, UINT captionId) {
    return {text(textId, 256), text(captionId, 32)};
}

// Returns a copy made under the lock, so the page's thread can go on adding texts while the test
// looks through it.
std::vector<std::u16string> DiscoveryFixture::statusTexts() {
    std::lock_guard lock(statusMutex);
    return statusHistory;
}

// The whole line must match, not a part of it; debugText serves searches for a part.
bool DiscoveryFixture::debugSaid(const std::string& line) {
    for (const auto& said : debugLines())
        if (said == line) return true;
    return false;
}

std::string DiscoveryFixture::debugText() { return emu::kernel::debugOutput().textUtf8(); }

std::vector<std::pair<std::u16string, PORTEMUPortParams>> DiscoveryFixture::btdPorts() {
    std::vector<std::pair<std::u16string, PORTEMUPortParams>> ports;
    for (auto& active : device.handheld().get<emu::devices::DeviceManager>().activeDevices())
        if (active.driverFile == u"btd.dll" && active.portRecord)
            ports.push_back({active.name, *active.portRecord});
    return ports;
}

// The record lives on this function's stack, so its address is good only during the call. Fields
// not set here are zero. RegisterDevice returns 0 when it fails, and that reaches the test as 0.
DWORD DiscoveryFixture::registerPort(int index, int channel, BT_ADDR address) {
    PORTEMUPortParams record{};
    record.channel = channel;
    record.device = address;
    return (DWORD)(UINT_PTR)RegisterDevice(u"COM", index, u"btd.dll", (DWORD_PTR)&record);
}

// A plain search for the digits, so the PIN should be one that turns up nowhere else: 12 would
// also be found in COM12. An empty PIN is found in any text and gives false. Widening character by
// character suits ASCII PINs.
bool DiscoveryFixture::pinNowhereShown(const std::string& pin) {
    const std::u16string widePin(pin.begin(), pin.end());
    if (debugText().find(pin) != std::string::npos) return false;
    for (const auto& status : statusTexts())
        if (status.find(widePin) != std::u16string::npos) return false;
    for (const auto& row : listRows(page))
        if (row.name.find(widePin) != std::u16string::npos) return false;
    for (const auto& shown : boxes())
        if (shown.text.find(widePin) != std::u16string::npos) return false;
    return true;
}

}  // namespace pelmora::testing
