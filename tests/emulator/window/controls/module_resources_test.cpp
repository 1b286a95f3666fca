// Dialogs and menus that come from modules through the resource loader: a page template by
// number from the applet's own library, a menu bar from a PE string library, and templates
// handed over by pointer that are read no further than their resource.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "emulator/resources/resource_fixtures.h"
#include "emulator/resources/resource_modules.h"
#include "emulator/window/user_input.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "support/dialog_builder.h"
#include "support/temp_handheld.h"
#include "support/ui_thread.h"

using namespace pelmora::testing;
namespace input = pelmora::emu::window::input;
namespace resources = pelmora::emu::resources;

namespace {
class ModuleResources : public ::testing::Test {
protected:
    void install(const char* from, const char* name) {
        std::filesystem::copy_file(from, device_.folder() / "Windows" / name);
    }
    TempHandheld device_;
};

std::atomic<HWND> shownPage{nullptr};
BOOL CALLBACK keepPage(HWND page, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) shownPage = page;
    return message == WM_INITDIALOG;
}

std::vector<WORD> commands;
BOOL CALLBACK barOwner(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return message == WM_INITDIALOG;
}

void pumpOwnMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

SHMENUBARINFO menuBarRequest(HWND parent, HINSTANCE module, UINT menu) {
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent;
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = menu;
    info.hInstRes = module;
    return info;
}

std::u16string itemText(HWND dialog, int id) {
    WCHAR buffer[64] = {};
    GetDlgItemTextW(dialog, id, buffer, 64);
    return buffer;
}
}  // namespace

TEST_F(ModuleResources, PageTemplateByNumberFromTheAppletsOwnLibrary) {
    install(fixtureEmbedded, "fixturecpl.cpl");
    HMODULE module = LoadLibraryW(u"fixturecpl.cpl");
    ASSERT_NE(module, nullptr);
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_USETITLE;
    record.hInstance = module;
    record.pszTemplate = MAKEINTRESOURCEW(110);
    record.pszTitle = u"Devices";
    record.pfnDlgProc = keepPage;
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&record);
    ASSERT_NE(page, nullptr);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.nPages = 1;
    header.phpage = &page;
    std::atomic<INT_PTR> result{99};
    UiThread ui([&] { result = PropertySheetW(&header); });
    ASSERT_TRUE(settleOn(u"PropertySheet"));
    HWND shown = shownPage.load();
    ASSERT_NE(shown, nullptr);
    // The controls of dialog 110 as the library carries it.
    EXPECT_EQ(itemText(shown, 40043), u"Lëbel");
    EXPECT_EQ(SendMessageW(GetDlgItem(shown, 1011), LVM_GETITEMCOUNT, 0, 0), 0) << "a list view";
    EXPECT_EQ(SendMessageW(GetDlgItem(shown, 1008), CB_GETCOUNT, 0, 0), 0) << "a combo box";
    EXPECT_NE(GetDlgItem(shown, 1), nullptr);
    ASSERT_TRUE(input::closeSheet(1));
    ASSERT_TRUE(ui.finished());
    EXPECT_EQ(result.load(), 1);

    // A number the library has no dialog for: the sheet cannot be shown.
    record.pszTemplate = MAKEINTRESOURCEW(111);
    page = CreatePropertySheetPageW(&record);
    EXPECT_EQ(PropertySheetW(&header), -1);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleResources, MenuBarFromTheMenuOfAPeStringLibrary) {
    install(fixturePe, "Strings_0409.dll");
    HMODULE strings = LoadLibraryExW(u"Strings_0409.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(strings, nullptr);
    DialogBuilder builder(0x80880048 | WS_VISIBLE, 0, 0, 160, 135);
    HWND page = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, barOwner, 0);
    ASSERT_NE(page, nullptr);

    // Where the menu is missing, the bar is not made.
    struct Refusal {
        HINSTANCE module;
        UINT menu;
        DWORD error;
    } refusals[] = {{strings, 4444, ERROR_RESOURCE_NAME_NOT_FOUND},
                    {reinterpret_cast<HINSTANCE>(uintptr_t{0x7000}), 3037, ERROR_INVALID_HANDLE}};
    for (auto& refusal : refusals) {
        SHMENUBARINFO info = menuBarRequest(page, refusal.module, refusal.menu);
        SetLastError(0);
        EXPECT_FALSE(SHCreateMenuBar(&info)) << refusal.menu;
        EXPECT_EQ(GetLastError(), refusal.error) << refusal.menu;
        EXPECT_EQ(info.hwndMB, nullptr);
    }

    SHMENUBARINFO info = menuBarRequest(page, strings, 3037);
    ASSERT_TRUE(SHCreateMenuBar(&info));
    // Soft key 0 is the popup "Menu", soft key 1 the command "Search".
    WCHAR text[16];
    TBBUTTONINFOW button{};
    button.cbSize = sizeof button;
    button.dwMask = TBIF_BYINDEX | TBIF_LPARAM | TBIF_TEXT | TBIF_STYLE;
    button.pszText = text;
    button.cchText = 16;
    ASSERT_EQ(SendMessageW(info.hwndMB, TB_GETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&button)), 0);
    EXPECT_EQ(std::u16string(text), u"Menu");
    EXPECT_EQ(button.fsStyle, TBSTYLE_DROPDOWN);
    HMENU popup = reinterpret_cast<HMENU>(button.lParam);
    ASSERT_NE(popup, nullptr);
    button.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_TEXT;
    ASSERT_EQ(SendMessageW(info.hwndMB, TB_GETBUTTONINFO, 1, reinterpret_cast<LPARAM>(&button)), 1);
    EXPECT_EQ(button.idCommand, 3001);
    EXPECT_EQ(std::u16string(text), u"Search");

    // "Delete" is grayed in the resource until enabled; "Move" sits in a nested popup.
    EXPECT_FALSE(input::command(3002));
    EXPECT_EQ(EnableMenuItem(popup, 3002, MF_BYCOMMAND | MF_ENABLED), static_cast<DWORD>(MF_GRAYED));
    commands.clear();
    EXPECT_TRUE(input::command(3002));
    EXPECT_TRUE(input::command(3003));
    EXPECT_TRUE(input::softKey(1));
    pumpOwnMessages();
    EXPECT_EQ(commands, (std::vector<WORD>{3002, 3003, 3001}));
    DestroyWindow(page);
    EXPECT_TRUE(FreeLibrary(strings));
}

// The template's item count promises more than its resource holds; the bytes right behind the
// resource would complete it. Read by its resource's size, it is refused; the same bytes
// handed over from memory of no resource are read to their end.
TEST_F(ModuleResources, TemplateByPointerIsReadNoFurtherThanItsResource) {
    DialogBuilder builder(0x80C00AC0, 0, 0, 132, 64, u"Port");
    builder.item(0x80, 1, 0x50010001, 12, 45, 50, 14, u"OK").item(0x80, 2, 0x50010000, 70, 45, 50, 14, u"Cancel");
    const std::vector<BYTE> whole = builder.bytes();
    const size_t cut = whole.size() - 8;  // in the last item's text

    auto carried = std::make_shared<resources::ResourceSet>(whole);
    carried->add({resources::ResourceName(WORD{5}), resources::ResourceName(WORD{7}), 0x0409,
                  carried->storage().first(cut)});
    carried->seal();
    HMODULE module = reinterpret_cast<HMODULE>(uintptr_t{0x600000});
    pelmora::emu::Handheld::current().get<resources::ResourceModules>().attach(module, carried);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(7), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SizeofResource(module, found), cut);
    const auto* loaded = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(loaded, nullptr);

    SetLastError(0);
    // Stops here when the bound is not kept: the dialog box below would then run for good.
    ASSERT_EQ(CreateDialogIndirectParamW(module, loaded, nullptr, keepPage, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    SetLastError(0);
    EXPECT_EQ(DialogBoxIndirectParamW(module, loaded, nullptr, keepPage, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

    HWND fromMemory = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, keepPage, 0);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(itemText(fromMemory, 2), u"Cancel");
}
