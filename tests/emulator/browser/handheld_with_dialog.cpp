/*
 * Boots a handheld in a temporary folder and keeps a modal dialog open on a second thread while
 * tests drive it by script. The constructor boots first, then attaches the menu resource, and only
 * then starts the thread, because the dialog looks the menu up as it opens. The dialog procedure
 * publishes its window in `shownDialog`, which `text` reads from the test's thread. The status
 * text tells the constructor when the dialog is ready.
 */
#include "handheld_with_dialog.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "emulator/resources/resource_modules.h"
#include "platform/controls.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "support/dialog_builder.h"

namespace fs = std::filesystem;

namespace pelmora::testing {

namespace {

using Self = HandheldWithDialog;
// No module is loaded here: the value only has to be the same where the resources are attached and
// where the menu bar asks for them.
const HINSTANCE menuModule = reinterpret_cast<HINSTANCE>(uintptr_t{0x520000});
HWND shownDialog = nullptr;

void fillList(HWND list) {
    WCHAR name[] = u"Name", address[] = u"Address";
    WCHAR* headings[] = {name, address};
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_SUBITEM | LVCF_WIDTH;
        column.pszText = headings[i];
        column.cx = 70;
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    const char16_t* rows[2][2] = {{u"Printer", u"00:80:98:25:a1:b2"}, {u"Sensor", u"00:12:ab:34:cd:56"}};
    for (int row = 0; row < 2; ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // Inserting creates the row with its first column; the second column can be set only once
        // the row exists, so the same `item` is reused with `iSubItem` 1.
        item.iItem = row;
        item.pszText = const_cast<LPWSTR>(rows[row][0]);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = const_cast<LPWSTR>(rows[row][1]);
        SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    }
}

BOOL CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        shownDialog = dialog;
        fillList(GetDlgItem(dialog, Self::list));
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = dialog;
        bar.dwFlags = SHCMBF_HMENU;
        // Must match the name under which the constructor adds the menu resource.
        bar.nToolBarId = 3037;
        bar.hInstRes = menuModule;
        SHCreateMenuBar(&bar);
        // Set last, since the constructor waits for this text: once it shows, the list and the
        // menu bar have been set up.
        SetDlgItemTextW(dialog, Self::status, u"ready");
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == Self::bind) SetDlgItemTextW(dialog, Self::status, u"bound");
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
    return message == WM_COMMAND;
}

DWORD WINAPI runDialog(LPVOID) {
    DialogBuilder builder(0x80C00AC0 | WS_VISIBLE, 0, 0, 160, 140, u"Pairing");
    builder.item(0x82, Self::status, 0x50020000, 4, 2, 150, 10)
        .item(0x81, Self::password, 0x508100A0, 4, 14, 100, 12)
        .item(0x80, Self::check, 0x50010003, 4, 28, 80, 10, u"Remember")
        .item(u"SysListView32", Self::list, 0x50810001, 4, 44, 150, 60)
        .item(0x80, IDOK, 0x50010001, 4, 110, 40, 14, u"OK");
    // Blocks this thread until OK calls `EndDialog`, whose result 1 becomes the thread's exit
    // code.
    return static_cast<DWORD>(DialogBoxIndirectParamW(nullptr, builder.get(), nullptr, dialogProc, 0));
}

}  // namespace

HandheldWithDialog::HandheldWithDialog() {
    // `mkdtemp` writes the chosen name over the X's, so the pattern has to be a modifiable string.
    std::string pattern = (fs::temp_directory_path() / "pelmora-browser-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    folder_ = pattern;
    session_ = std::make_unique<emu::script::Session>(folder_ / "handheld", folder_);
    if (!run("boot\n")) throw std::runtime_error("the handheld did not boot");
    using namespace emu::resources;
    auto menu = buildMenuResource({{u"Menu", 0, 0, {{u"Bind", Self::bind, 0, {}}}}, {u"Search", 3001, 0, {}}});
    auto resources = std::make_shared<ResourceSet>(menu);
    resources->add({ResourceName(WORD{4}), ResourceName(WORD{3037}), 0x0409, resources->storage()});
    resources->seal();
    session_->handheld().get<ResourceModules>().attach(menuModule, resources);
    dialogThread_ = CreateThread(nullptr, 0, runDialog, nullptr, 0, nullptr);
    // 1017 is `status`, spelled out because the script is plain text.
    if (!run("wait\nexpect text 1017 ready\n")) throw std::runtime_error("the dialog did not show");
}

HandheldWithDialog::~HandheldWithDialog() {
    // The session works inside `folder_`, so it has to end before the folder is deleted.
    session_.reset();
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

bool HandheldWithDialog::run(const std::string& script) {
    std::ostringstream transcript;
    return session_->run(script, transcript) == emu::script::allStepsHeld;
}

std::u16string HandheldWithDialog::text(int id) const {
    // Holds 63 characters and the terminator; longer text is cut.
    WCHAR buffer[64] = {};
    GetDlgItemTextW(shownDialog, id, buffer, 64);
    return buffer;
}

}  // namespace pelmora::testing
