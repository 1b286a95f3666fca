/*
 * Installs the applet's test build and its strings into the current handheld, loads the applet,
 * and gives tests helpers to drive its pages and inspect its store. InstalledApplet needs a
 * current Handheld, so the fixture declares its device before its applet. The constructor
 * publishes the library's table of internals under a mutex for loadedApplet(), and the destructor
 * withdraws it before unloading. The store helpers read the emulated registry directly, so they
 * show what was written and not what the applet believes it wrote.
 */
#include "applet_fixture.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/store_paths.h"
#include "emulator/registry/registry.h"
#include "emulator/kernel/debug_output.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "emulator/window/window_system.h"

namespace pelmora::testing {

using emu::Handheld;

std::optional<int> RecordingPresenter::present(const emu::window::MessageBoxView& box) {
    std::lock_guard lock(mutex_);
    shown_.push_back(box);
    // Answering at once with the default button lets the code that opened the box go on without a
    // user.
    return box.defaultButton;
}

std::vector<emu::window::MessageBoxView> RecordingPresenter::shown() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a test can walk through it while further boxes are
    // recorded.
    return shown_;
}

namespace {
// FALSE leaves each message to the default dialog handling, so a page made with this procedure
// runs none of the applet's own page code.
BOOL CALLBACK quietPage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

std::mutex loadedMutex;
const AppletInternals* loaded = nullptr;

void install(const std::filesystem::path& from) {
    // Overwriting matters when a handheld starts again on a root that already holds these files,
    // as the kill tests do.
    std::filesystem::copy_file(from, Handheld::current().root().windowsFolder() / from.filename(),
                               std::filesystem::copy_options::overwrite_existing);
}
}  // namespace

InstalledApplet::InstalledApplet() {
    install(std::filesystem::path(PELMORA_SYSTEM_BUILD_DIR) / "Strings_0409.dll");
    install(PELMORA_APPLET_TEST_LIBRARY);
    module_ = LoadLibraryW(u"pelmoracpl.cpl");
    if (!module_) throw std::runtime_error("the applet library does not load");
    auto table = reinterpret_cast<AppletInternalsExport>(
        GetProcAddressW(module_, APPLET_INTERNALS_EXPORT));
    if (!table) throw std::runtime_error("the installed applet library is not its test build");
    internals_ = table();
    std::lock_guard lock(loadedMutex);
    loaded = internals_;
}

InstalledApplet::~InstalledApplet() {
    {
        // The pointer is cleared first because the addresses in the table lead into the library
        // about to be unloaded.
        std::lock_guard lock(loadedMutex);
        loaded = nullptr;
    }
    if (module_) FreeLibrary(module_);
}

const AppletInternals& loadedApplet() {
    // The lock covers the pointer only; the returned reference must not be used after the
    // InstalledApplet is gone.
    std::lock_guard lock(loadedMutex);
    if (!loaded) throw std::logic_error("no applet library is loaded");
    return *loaded;
}

void AppletFixture::SetUp() {
    resourceLibrary = LoadLibraryExW(u"Strings_0409.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resourceLibrary, nullptr);
    emu::window::WindowSystem::current().setPresenter(presenter);
}

void AppletFixture::TearDown() {
    // The page goes here because the applet member, destroyed after TearDown, unloads the library
    // the page was made from.
    if (devicesPage) DestroyWindow(devicesPage);
    devicesPage = nullptr;
    if (resourceLibrary) FreeLibrary(resourceLibrary);
    resourceLibrary = nullptr;
}

HWND AppletFixture::createPage(int id) {
    HRSRC found = FindResourceW(appletLibrary, MAKEINTRESOURCEW(id), RT_DIALOG);
    EXPECT_NE(found, nullptr);
    auto pageTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(appletLibrary, found)));
    HWND page = CreateDialogIndirectParamW(appletLibrary, pageTemplate, nullptr, quietPage, 0);
    EXPECT_NE(page, nullptr);
    return page;
}

std::vector<ListRow> AppletFixture::listRows(HWND page) {
    HWND list = GetDlgItem(page, 1011);
    int count = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    std::vector<ListRow> rows;
    for (int i = 0; i < count; i++) {
        std::u16string columns[3];
        for (int column = 0; column < 3; column++) {
            // A fresh zeroed buffer for each cell keeps one cell's text from showing up in the
            // next.
            WCHAR buffer[600] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 600;
            SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)i, (LPARAM)&item);
            columns[column] = buffer;
        }
        rows.push_back({columns[0], columns[1], columns[2]});
    }
    return rows;
}

void AppletFixture::selectRow(HWND page, int row) {
    // Moves the list's selection mark only; no item state is set here.
    SendMessageW(GetDlgItem(page, 1011), LVM_SETSELECTIONMARK, 0, (LPARAM)row);
}

void AppletFixture::storeBinding(const StoredBinding& binding) {
    testing::storeBinding(device.handheld(), binding);
}

emu::registry::Registry& AppletFixture::registry() {
    return device.handheld().get<emu::registry::Registry>();
}

bool AppletFixture::keyExists(const std::u16string& keyName) {
    return registry().keyExists(HKEY_LOCAL_MACHINE, bindingKeyPath(keyName));
}

std::vector<BYTE> AppletFixture::storedBytes(const std::u16string& keyName,
                                             const char16_t* value) {
    auto stored = registry().value(HKEY_LOCAL_MACHINE, bindingKeyPath(keyName), value);
    // An absent value and a value with no data both come back as an empty vector.
    return stored ? stored->data : std::vector<BYTE>{};
}

std::optional<std::u16string> AppletFixture::storedText(const std::u16string& keyName,
                                                        const char16_t* value) {
    auto stored = registry().value(HKEY_LOCAL_MACHINE, bindingKeyPath(keyName), value);
    if (!stored) return std::nullopt;
    // Ten bytes holding "COM5" and its terminator give five characters, cut to four below; without
    // a terminator, find returns npos and the whole text is kept.
    std::u16string text(stored->data.size() / 2, u'\0');
    std::memcpy(text.data(), stored->data.data(), text.size() * 2);
    return text.substr(0, text.find(u'\0'));  // the text up to its terminator
}

std::optional<DWORD> AppletFixture::storedDword(const std::u16string& keyName,
                                                const char16_t* value) {
    auto stored = registry().value(HKEY_LOCAL_MACHINE, bindingKeyPath(keyName), value);
    // Absence and any size other than four bytes give nullopt; the value's type is not checked.
    if (!stored || stored->data.size() != 4) return std::nullopt;
    DWORD number;
    std::memcpy(&number, stored->data.data(), 4);
    return number;
}

std::vector<std::u16string> AppletFixture::valueNames(const std::u16string& keyName) {
    std::vector<std::u16string> names;
    if (!keyExists(keyName)) return names;
    for (const auto& named : registry().values(HKEY_LOCAL_MACHINE, bindingKeyPath(keyName)))
        names.push_back(named.name);
    return names;
}

std::vector<std::u16string> AppletFixture::textsWithBytesAfterThem() {
    std::vector<std::u16string> dirty;
    for (const auto& keyName : registry().subkeyNames(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY)) {
        for (const auto& named : registry().values(HKEY_LOCAL_MACHINE, bindingKeyPath(keyName))) {
            if (named.value.type != REG_SZ) continue;
            const auto& data = named.value.data;
            // Finds the first zero character, two bytes at a time, or the end of the data. For 41
            // 00 00 00 42 00 it stops at 2, and the 42 at index 4 gets the value reported, once.
            std::size_t end = 0;
            while (end + 1 < data.size() && (data[end] != 0 || data[end + 1] != 0)) end += 2;
            for (std::size_t i = end; i < data.size(); i++)
                if (data[i] != 0) {
                    dirty.push_back(keyName + u"\\" + named.name);
                    break;
                }
        }
    }
    return dirty;
}

std::u16string AppletFixture::text(UINT id, int capacity) {
    // The spare zeroed character keeps the buffer terminated, and a string that does not load
    // reads as empty.
    std::vector<WCHAR> buffer(capacity + 1, 0);
    LoadStringW(resourceLibrary, id, buffer.data(), capacity);
    return buffer.data();
}

std::vector<std::string> AppletFixture::debugLines() { return emu::kernel::debugOutput().lines(); }

}  // namespace pelmora::testing
