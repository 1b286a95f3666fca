// How applet tests reach the applet: only through the built library, installed into the test's
// device root and loaded with LoadLibraryW as the control panel loads it. No applet source is
// linked into the test program, so there is one copy of the applet's state, the library's.
//
// The library the tests load is a test build of pelmoracpl.cpl (same code, one export more)
// that hands out the addresses of the operations and state listed in
// internals/applet_internals.h. An AppletFixture binds members of the same names to them, so
// a test body calls `resetDeviceTable(devicesPage)` and reads `deviceTable.rowCount` as the
// applet's own code would. Code outside the fixture (a window procedure of a test) reaches the
// same table with loadedApplet(). A name missing from the lists fails the test program's link.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internals/applet_internals.h"
#include "platform/window.h"
#include "emulator/registry/registry.h"
#include "support/stored_binding.h"
#include "support/temp_handheld.h"
#include "emulator/window/message_box.h"

namespace pelmora::testing {

class RecordingPresenter : public emu::window::MessageBoxPresenter {
public:
    std::optional<int> present(const emu::window::MessageBoxView& box) override;
    std::vector<emu::window::MessageBoxView> shown();

private:
    std::mutex mutex_;
    std::vector<emu::window::MessageBoxView> shown_;
};

struct ListRow {
    std::u16string name, address, port;
    bool operator==(const ListRow&) const = default;
};

// The test build of the applet library and the US English strings, installed into the current
// handheld's \Windows and loaded; throws when either is missing or is not the test build.
class InstalledApplet {
public:
    InstalledApplet();
    ~InstalledApplet();
    InstalledApplet(const InstalledApplet&) = delete;
    InstalledApplet& operator=(const InstalledApplet&) = delete;

    HMODULE module() const { return module_; }
    const AppletInternals& internals() const { return *internals_; }

private:
    HMODULE module_ = nullptr;
    const AppletInternals* internals_ = nullptr;
};

// The applet library loaded by the running test; throws when none is.
const AppletInternals& loadedApplet();

class AppletFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A modeless page made from template `id` of the applet library, on this thread.
    HWND createPage(int id);
    std::vector<ListRow> listRows(HWND page);
    void selectRow(HWND page, int row);

    // Writes a binding key into the store (see support/stored_binding.h).
    void storeBinding(const StoredBinding& binding);
    // What the store holds, read through the registry's own view.
    emu::registry::Registry& registry();
    bool keyExists(const std::u16string& keyName);
    std::vector<BYTE> storedBytes(const std::u16string& keyName, const char16_t* value);
    std::optional<std::u16string> storedText(const std::u16string& keyName, const char16_t* value);
    std::optional<DWORD> storedDword(const std::u16string& keyName, const char16_t* value);
    std::vector<std::u16string> valueNames(const std::u16string& keyName);  // in enumeration order
    // Every text value of the binding keys with a byte that is not zero after its text, as
    // "key\value": a stored text is its characters followed by zero characters, nothing else.
    std::vector<std::u16string> textsWithBytesAfterThem();

    // Strings of the installed US English library, as the user sees them.
    std::u16string text(UINT id, int capacity);
    std::vector<std::string> debugLines();

    // No start-up service: its restore pass would act on the bindings a test stores.
    TempHandheld device{TempHandheld::Power::on, TempHandheld::Image::withoutSystem};
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    InstalledApplet applet;
    HMODULE appletLibrary = applet.module();

    // The applet's operations and state, in the loaded library.
#define PELMORA_APPLET_OPERATION(name) decltype(&::name) name = applet.internals().name;
#define PELMORA_APPLET_VARIABLE(name) decltype(::name)& name = *applet.internals().name;
    PELMORA_APPLET_OPERATIONS(PELMORA_APPLET_OPERATION)
    PELMORA_APPLET_STATE(PELMORA_APPLET_VARIABLE)
#undef PELMORA_APPLET_OPERATION
#undef PELMORA_APPLET_VARIABLE
};

}  // namespace pelmora::testing
