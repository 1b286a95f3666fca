/*
 * Turns a parsed template into a window with its controls and runs it modal or modeless.
 * createDialog makes the hidden window, sets its font, makes the items in template order, sends
 * WM_INITDIALOG and then shows it if the template asks for that. runDialogBox wraps this in a loop
 * that ends once EndDialog has set the window's dialogEnded flag or the window is gone. Messages
 * reach dialogWindowProcedure, which asks the dialog's own procedure first. The window system's
 * lock is held for short reads and writes and released before a dialog's procedure is called.
 */
#include "dialog_manager.h"

#include "activation.h"
#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

WindowClass dialogClass() {
    WindowClass windowClass;
    windowClass.name = kDialogClass;
    windowClass.procedure = dialogWindowProcedure;
    return windowClass;
}

HWND topLevelOf(HWND handle) {
    auto& system = WindowSystem::current();
    std::lock_guard lock(system.mutex());
    // Climbs the parents until a window that is not a child; a top-level window gives itself, an
    // unknown handle null.
    auto window = system.windows().find(handle);
    while (window && window->isChild()) window = system.windows().find(window->parent);
    return window ? window->handle : nullptr;
}

ModalOwnerLock::ModalOwnerLock(HWND owner) : owner_(owner) {
    if (!owner_) return;
    LockedWindow window(owner_);
    // Remembers whether this object did the disabling: with one modal dialog over another on the
    // same owner, the inner one finds it disabled and leaves it so when it closes.
    if (window && window->enabled()) {
        window->style |= WS_DISABLED;
        disabled_ = true;
    }
}

ModalOwnerLock::~ModalOwnerLock() {
    if (!disabled_) return;
    if (!Handheld::currentOrNull()) return;  // the handheld went off while the modal loop ran
    if (LockedWindow window(owner_); window) window->style &= ~static_cast<DWORD>(WS_DISABLED);
}

namespace {
// For other messages the return value just says whether the message was handled, and the answer is
// taken from messageResult.
bool returnsOwnValue(UINT message) {
    // The few messages whose answer is the dialog procedure's own return value.
    return message == WM_INITDIALOG || (message >= 0x0132 && message <= 0x0138) ||  // WM_CTLCOLOR*
           message == 0x0039 || message == 0x002E || message == 0x002F;  // compare, vkey, char to item
}

LRESULT defaultDialogProcessing(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // Closing acts as a press of Cancel, so the dialog's procedure decides whether to call
        // EndDialog; the window is not destroyed here.
        sendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    return defaultProcedure(dialog, message, wParam, lParam);
}
}  // namespace

LRESULT CALLBACK dialogWindowProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return kernel::platformCall<LRESULT>(0, [&]() -> LRESULT {
        DLGPROC procedure = nullptr;
        {
            // The pointer is copied and the lock released before the call, as the procedure may
            // call functions that take the lock.
            LockedWindow window(dialog);
            if (!window) return 0;
            procedure = window->dialogProcedure;
        }
        if (procedure) {
            BOOL handled = procedure(dialog, message, wParam, lParam);
            if (handled) {
                if (returnsOwnValue(message)) return handled;
                // Looked up again because the procedure may have destroyed the dialog; the answer
                // is then 0.
                LockedWindow window(dialog);
                return window ? window->messageResult : 0;
            }
        }
        return defaultDialogProcessing(dialog, message, wParam, lParam);
    });
}

namespace {

// Where the dialog goes and what it is made as: a child filling its rectangle (a property page),
// centred in the work area (DS_CENTER), or at the template's place from the owner's corner (from
// the screen's with DS_ABSALIGN). Lock held.
WindowRequest dialogRequest(WindowSystem& system, HINSTANCE instance, const resources::DialogTemplate& dialogTemplate,
                            HWND owner, DLGPROC procedure, const DialogPlacement& placement) {
    WindowRequest request;
    request.className = kDialogClass;
    request.text = dialogTemplate.title;
    request.exStyle = dialogTemplate.exStyle;
    request.instance = instance;
    request.dialog = true;
    request.dialogProcedure = procedure;
    // Kept hidden until the controls exist and WM_INITDIALOG has run; createDialog looks at the
    // template's style again to show it.
    request.style = dialogTemplate.style & ~static_cast<DWORD>(WS_VISIBLE);
    auto& screen = system.screen();
    request.width = screen.dialogUnitsToPixelsX(dialogTemplate.cx);
    request.height = screen.dialogUnitsToPixelsY(dialogTemplate.cy);
    if (placement.childRect) {
        request.style = (request.style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_BORDER | WS_SYSMENU)) | WS_CHILD;
        request.x = placement.childRect->left;
        request.y = placement.childRect->top;
        request.width = placement.childRect->right - placement.childRect->left;
        request.height = placement.childRect->bottom - placement.childRect->top;
    } else if (dialogTemplate.style & DS_CENTER) {
        const RECT area = workArea(screen);
        // For a work area from 0 to 240 and a width of 200, x is 0 + (240 - 200) / 2 = 20.
        request.x = area.left + (area.right - area.left - request.width) / 2;
        request.y = area.top + (area.bottom - area.top - request.height) / 2;
    } else {
        RECT origin{};
        if (auto ownerWindow = system.windows().find(owner); ownerWindow && !(dialogTemplate.style & DS_ABSALIGN))
            origin = screenRect(*ownerWindow);
        request.x = origin.left + screen.dialogUnitsToPixelsX(dialogTemplate.x);
        request.y = origin.top + screen.dialogUnitsToPixelsY(dialogTemplate.y);
    }
    return request;
}

// The dialog font of a DS_SETFONT template, given to the dialog before its controls exist.
void setDialogFont(HWND dialog, const resources::DialogTemplate& dialogTemplate) {
    if (!(dialogTemplate.style & DS_SETFONT)) return;
    HFONT font = reinterpret_cast<HFONT>(uintptr_t{0x2000});
    if (LockedWindow window(dialog); window) window->font = font;
    callProcedure(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// One control of the template, at its place in dialog units.
HWND createItem(HWND dialog, HINSTANCE instance, const resources::DialogItem& item, const std::u16string& className) {
    WindowRequest control;
    control.className = className.c_str();
    // A number in place of the text names a resource (a static's icon): no text.
    if (item.text.present && !item.text.value.isId()) control.text = item.text.value.text();
    control.style = item.style | WS_CHILD;
    control.exStyle = item.exStyle;
    {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        auto& screen = system.screen();
        control.x = screen.dialogUnitsToPixelsX(item.x);
        control.y = screen.dialogUnitsToPixelsY(item.y);
        control.width = screen.dialogUnitsToPixelsX(item.cx);
        control.height = screen.dialogUnitsToPixelsY(item.cy);
    }
    control.parent = dialog;
    // A child window's id travels in the menu field, as with CreateWindow.
    control.menu = reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id));
    control.instance = instance;
    return createWindow(control);
}

}  // namespace

HWND createDialog(HINSTANCE instance, const resources::DialogTemplate& dialogTemplate, HWND owner,
                  DLGPROC procedure, LPARAM initParam, const DialogPlacement& placement) {
    auto& system = WindowSystem::current();
    WindowRequest request;
    {
        std::lock_guard lock(system.mutex());
        request = dialogRequest(system, instance, dialogTemplate, owner, procedure, placement);
    }
    // A page needs the given window itself as parent; a popup given a control as owner gets that
    // control's top-level window.
    request.parent = placement.childRect ? owner : topLevelOf(owner);
    HWND dialog = createWindow(request);
    if (!dialog) return nullptr;
    setDialogFont(dialog, dialogTemplate);
    HWND firstTabStop = nullptr;
    for (auto& item : dialogTemplate.items) {
        const auto className = itemClassName(item.windowClass);
        if (!className) {
            destroyWindow(dialog);
            // Set after the destroy, so that nothing done there replaces the error.
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        HWND made = createItem(dialog, instance, item, *className);
        if (!made) {
            destroyWindow(dialog);
            return nullptr;
        }
        if (!firstTabStop && (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED)) firstTabStop = made;
    }
    // TRUE from WM_INITDIALOG asks for the focus on the first enabled tab stop; FALSE leaves the
    // focus where the procedure put it.
    if (callProcedure(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam) && firstTabStop)
        SetFocus(firstTabStop);
    if (dialogTemplate.style & WS_VISIBLE) setVisible(dialog, true);
    return dialog;
}

INT_PTR runDialogBox(HINSTANCE instance, const resources::DialogTemplate& dialogTemplate, HWND owner,
                     DLGPROC procedure, LPARAM initParam) {
    auto& system = WindowSystem::current();
    ModalActivation activation(topLevelOf(owner));
    // The owner is disabled before the dialog exists and is enabled again on each way out, after
    // destroyWindow on the normal path.
    ModalOwnerLock ownerLock(topLevelOf(owner));
    HWND dialog = createDialog(instance, dialogTemplate, owner, procedure, initParam);
    if (!dialog) return -1;
    DiscardOnUnwind discard(dialog);
    bool ended;
    {
        LockedWindow window(dialog);
        // WM_INITDIALOG may already have called EndDialog; the show below is then skipped.
        ended = !window || window->dialogEnded;
    }
    if (!ended) setVisible(dialog, true);
    runModalLoop(
        [&] {
            auto window = system.windows().find(dialog);
            return !window || window->dialogEnded;
        },
        dialog);
    INT_PTR result = 0;
    // A dialog destroyed without EndDialog leaves no result to read, so 0 is returned.
    if (LockedWindow window(dialog); window) result = window->dialogResult;
    // From here the dialog is destroyed by hand, so the guard must not do it too.
    discard.release();
    destroyWindow(dialog);
    return result;
}

}  // namespace pelmora::emu::window
