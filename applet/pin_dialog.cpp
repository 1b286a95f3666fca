/*
 * Fills in the dialog's texts when it opens, then checks, remembers and hands over the typed PIN.
 * The OK button leads to acceptPin, which converts the wide text to ANSI bytes, saves the wide
 * form through rememberLastPin and leaves the narrow form in the global typedPin, where it
 * outlives the dialog. A refused PIN keeps the dialog open and leaves typedPin as it was.
 */
#include "applet/pin_dialog.h"

#include <cstring>

#include "applet/dialog_items.h"
#include "applet/message_boxes.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"

// 16 characters and a terminator: a 17th typed character is not read.
#define TYPED_PIN_CHARS (PIN_MAX_LENGTH + 1)

char typedPin[PIN_BUFFER_BYTES];
int typedPinLength = 0;

static void showTexts(HWND dialog) {
    setItemString(dialog, IDC_PIN_OK, IDS_OK_BUTTON, MESSAGE_CAPACITY);
    setItemString(dialog, IDC_PIN_CANCEL, IDS_CANCEL_BUTTON, MESSAGE_CAPACITY);
    setTitleString(dialog, IDS_PIN_DIALOG_TITLE, MESSAGE_CAPACITY);
    setItemString(dialog, IDC_PIN_PROMPT, IDS_PIN_DIALOG_PROMPT, MESSAGE_CAPACITY);
}

// Remembered for the next pairing; skipped while the applet's key does not exist.
static void rememberLastPin(const WCHAR* pin) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY, 0, 0, &key) != ERROR_SUCCESS) return;
    DATA_BLOB blob;
    if (protectLastPin(pin, &blob)) {
        RegSetValueExW(key, STORE_VALUE_LAST_PIN, 0, REG_BINARY, blob.pbData, blob.cbData);
        // The registry holds its own copy of the bytes by now, so the blob that protectLastPin
        // filled is released here.
        LocalFree(blob.pbData);
    }
    RegCloseKey(key);
}

// 1 when the PIN was taken and the dialog may end.
static int acceptPin(HWND dialog) {
    WCHAR pin[TYPED_PIN_CHARS];
    memset(pin, 0, sizeof(pin));
    UINT read = GetDlgItemTextW(dialog, IDC_PIN_EDIT, pin, TYPED_PIN_CHARS);
    pin[TYPED_PIN_CHARS - 1] = 0;
    // Sized like typedPin and zeroed, so the memcpy below replaces the whole buffer and the bytes
    // after the PIN are zero.
    char narrow[sizeof(typedPin)];
    memset(narrow, 0, sizeof(narrow));
    // A PIN that does not fit 16 bytes of the code page counts as too long.
    int converted = read == 0 ? 0
                              : WideCharToMultiByte(CP_ACP, 0, pin, -1, narrow, sizeof(narrow),
                                                    nullptr, nullptr);
    // The count includes the terminator: "1234" gives 5 and a stored length of 4. An empty field
    // and a failed conversion both give 0, so a count below 2 means there is no PIN to take.
    if (converted < 2) {
        wipePin(pin, sizeof(pin));
        wipePin(narrow, sizeof(narrow));
        showErrorMessage(dialog, IDS_BAD_PIN, IDS_BAD_PIN_CAPTION);
        return 0;
    }
    rememberLastPin(pin);
    wipePin(typedPin, sizeof(typedPin));
    memcpy(typedPin, narrow, sizeof(typedPin));
    typedPinLength = converted - 1;
    wipePin(pin, sizeof(pin));
    wipePin(narrow, sizeof(narrow));
    return 1;
}

BOOL CALLBACK pinDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        showTexts(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_PIN_OK:
        if (acceptPin(dialog)) EndDialog(dialog, 0);
        break;
    case IDC_PIN_CANCEL:
        EndDialog(dialog, -1);
        break;
    default:
        break;
    }
    return TRUE;
}
