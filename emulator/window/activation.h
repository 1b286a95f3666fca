// Activation of top-level windows: a modal message box or dialog deactivates the window it
// opens over and activates it again when it goes; SetForegroundWindow activates the window it
// brings forward. The property sheet hands activation and WM_CANCELMODE to its current page.
#pragma once

#include "platform/window.h"

namespace pelmora::emu::window {

// While a message box or dialog is open over `owner` (a top-level window or null): at the
// start the owner gets WM_CANCELMODE, then WM_ACTIVATE with WA_INACTIVE; at the end WM_ACTIVATE
// with WA_ACTIVE. Nothing is sent at the end when the thread unwinds.
class ModalActivation {
public:
    explicit ModalActivation(HWND owner);
    ~ModalActivation();
    ModalActivation(const ModalActivation&) = delete;
    ModalActivation& operator=(const ModalActivation&) = delete;

private:
    HWND owner_ = nullptr;
    int unwinding_ = 0;
};

// The foreground moved from `previous` to `front`: the previous top-level window is
// deactivated, the new one activated. Called without the lock.
void foregroundChanged(HWND previous, HWND front);

// The property sheet's window procedure.
LRESULT CALLBACK propertySheetProcedure(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace pelmora::emu::window
