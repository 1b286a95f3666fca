// The applet's code on a running handheld: the built resource and applet libraries installed,
// pages made from the applet's real dialog templates, message boxes recorded and answered.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/window.h"
#include "support/temp_handheld.h"
#include "registry/registry.h"
#include "window/message_box.h"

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

class AppletFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A modeless page made from template `id` of the applet library, on this thread.
    HWND createPage(int id);
    std::vector<ListRow> listRows(HWND page);
    void selectRow(HWND page, int row);

    // A binding key with the given values; absent optionals are not written.
    struct Binding {
        std::u16string keyName;
        std::optional<std::u16string> name;
        std::optional<std::u16string> port;
        std::optional<DWORD> serverChannel;
        std::optional<DWORD> portHandle;
    };
    void storeBinding(const Binding& binding);
    // What the store holds, read through the registry's own view.
    emu::registry::Registry& registry();
    bool keyExists(const std::u16string& keyName);
    std::vector<BYTE> storedBytes(const std::u16string& keyName, const char16_t* value);
    std::optional<std::u16string> storedText(const std::u16string& keyName, const char16_t* value);
    std::optional<DWORD> storedDword(const std::u16string& keyName, const char16_t* value);
    std::vector<std::u16string> valueNames(const std::u16string& keyName);  // in enumeration order

    // Strings of the installed US English library, as the user sees them.
    std::u16string text(UINT id, int capacity);
    std::vector<std::string> debugLines();

    // No start-up service: its restore pass would act on the bindings a test stores.
    TempHandheld device{true, TempHandheld::Image::withoutSystem};
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    HMODULE appletLibrary = nullptr;
};

}  // namespace pelmora::testing
