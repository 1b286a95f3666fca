// Dialogs: made from a template, modal (DialogBox) or modeless (CreateDialog, property sheet
// pages), their procedures and results.
#pragma once

#include <optional>

#include "dialog_template.h"
#include "window_system.h"

namespace pelmora::emu::window {

// A template handed over by pointer has no length; reading stops where the template ends.
inline constexpr size_t kTemplateReadLimit = 1 << 20;

struct DialogPlacement {
    // Made as a child of `owner` filling this rectangle of its client area (property pages).
    std::optional<RECT> childRect;
};

// Makes the dialog and its controls, sends WM_SETFONT and WM_INITDIALOG; shown when the
// template says WS_VISIBLE. Null when the template or a control cannot be made.
HWND createDialog(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                  DLGPROC procedure, LPARAM initParam, const DialogPlacement& placement = {});

// The modal loop of a dialog box: the owner is disabled until the dialog ends; the result of
// EndDialog, or -1 when the dialog could not be made.
INT_PTR runDialogBox(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                     DLGPROC procedure, LPARAM initParam);

// The top-level window a popup window should be owned by.
HWND topLevelOf(HWND window);

// Disables a top-level owner for a modal window and enables it again, also when the thread
// unwinds; no message reaches the owner.
class ModalOwnerLock {
public:
    explicit ModalOwnerLock(HWND owner);
    ~ModalOwnerLock();
    ModalOwnerLock(const ModalOwnerLock&) = delete;
    ModalOwnerLock& operator=(const ModalOwnerLock&) = delete;

private:
    HWND owner_ = nullptr;
    bool disabled_ = false;
};

LRESULT CALLBACK dialogWindowProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace pelmora::emu::window
