#include "message_box.h"

#include <iostream>

#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "dialog_manager.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

std::vector<int> messageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK: return {IDOK};
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {};
    }
}

int messageBoxDefault(UINT type) {
    auto buttons = messageBoxButtons(type);
    if (buttons.empty()) return 0;
    size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

std::optional<int> ConsoleMessageBoxPresenter::present(const MessageBoxView& box) {
    std::cout << "[" << toUtf8(box.caption) << "] " << toUtf8(box.text) << std::endl;
    return box.defaultButton;
}

std::optional<int> ScriptMessageBoxPresenter::present(const MessageBoxView& box) {
    std::cout << "[" << toUtf8(box.caption) << "] " << toUtf8(box.text) << std::endl;
    return std::nullopt;
}

}  // namespace pelmora::emu::window
