// Dialogs.
#include "kernel/platform_call.h"
#include "dialog_manager.h"
#include "message_pump.h"
#include "window_lifecycle.h"

using namespace pelmora::emu::window;
using pelmora::emu::kernel::platformCall;

namespace {
// Finds a control by its id and reports through the last error which part was missing, the dialog
// or the control. The lock goes when this returns, so its callers can send messages to the handle.
HWND dialogItem(HWND dialog, int id) {
    auto& system = WindowSystem::current();
    std::lock_guard lock(system.mutex());
    if (!system.windows().find(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto child = system.windows().childById(dialog, id);
    if (!child) {
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    }
    return child->handle;
}
}  // namespace

PLATFORM_API INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                             HWND owner, DLGPROC dialogProc, LPARAM initParam) {
    return platformCall<INT_PTR>(-1, [&]() -> INT_PTR {
        // A null owner is allowed; a handle that names no window fails before the template is
        // read.
        if (owner && !IsWindow(owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        auto parsed = dialogAt(dialogTemplate);
        if (!parsed) return -1;
        return runDialogBox(instance, *parsed, owner, dialogProc, initParam);
    });
}

PLATFORM_API HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                             HWND owner, DLGPROC dialogProc, LPARAM initParam) {
    return platformCall<HWND>(nullptr, [&]() -> HWND {
        if (owner && !IsWindow(owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        auto parsed = dialogAt(dialogTemplate);
        if (!parsed) return nullptr;
        return createDialog(instance, *parsed, owner, dialogProc, initParam);
    });
}

PLATFORM_API BOOL EndDialog(HWND dialog, INT_PTR result) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        LockedWindow window(dialog);
        if (!window || !window->isDialog) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The window is not destroyed here. The loop in runDialogBox tests this flag, and
        // runDialogBox then reads the result and destroys the dialog; one made by
        // CreateDialogIndirectParamW has no such loop and is just hidden.
        window->dialogEnded = true;
        window->dialogResult = result;
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        wakeOwner(*window);
        return TRUE;
    });
}

PLATFORM_API BOOL IsDialogMessageW(HWND dialog, LPMSG message) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        // A null message or dialog counts as not handled, so the caller dispatches the message
        // itself.
        return message && dialog && dialogMessage(dialog, *message) ? TRUE : FALSE;
    });
}

PLATFORM_API HWND GetDlgItem(HWND dialog, int id) {
    return platformCall<HWND>(nullptr, [&] { return dialogItem(dialog, id); });
}

PLATFORM_API int GetDlgCtrlID(HWND window) {
    return platformCall<int>(0, [&]() -> int {
        LockedWindow found(window);
        if (found.missing()) return 0;
        // A top-level window has no control id, so it answers 0, the same as an unknown handle.
        return found->isChild() ? found->id : 0;
    });
}

PLATFORM_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        HWND item = dialogItem(dialog, id);
        return item ? SetWindowTextW(item, text) : FALSE;
    });
}

PLATFORM_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int capacity) {
    return platformCall<UINT>(0, [&]() -> UINT {
        HWND item = dialogItem(dialog, id);
        if (!item) {
            // The buffer is emptied so that the caller does not read old text as the control's;
            // with no capacity nothing is written.
            if (text && capacity > 0) text[0] = 0;
            return 0;
        }
        return static_cast<UINT>(GetWindowTextW(item, text, capacity));
    });
}

PLATFORM_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
    return platformCall<LRESULT>(0, [&]() -> LRESULT {
        HWND item = dialogItem(dialog, id);
        // The 0 for a control not found can also be a real answer; the last error set by
        // dialogItem tells them apart.
        return item ? sendMessage(item, message, wParam, lParam) : 0;
    });
}

PLATFORM_API BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        HWND item = dialogItem(dialog, id);
        if (!item) return FALSE;
        sendMessage(item, BM_SETCHECK, check, 0);
        // TRUE says that the control was found, not that it took the check.
        return TRUE;
    });
}

PLATFORM_API UINT IsDlgButtonChecked(HWND dialog, int id) {
    return platformCall<UINT>(0, [&]() -> UINT {
        HWND item = dialogItem(dialog, id);
        // A missing control reads as unchecked.
        return item ? static_cast<UINT>(sendMessage(item, BM_GETCHECK, 0, 0)) : 0;
    });
}

PLATFORM_API LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Goes past dialogWindowProcedure, which would call the dialog procedure a second time for the
    // same message.
    return platformCall<LRESULT>(0, [&] { return defaultProcedure(dialog, message, wParam, lParam); });
}
