#include "applet/pairing.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/library_functions.h"
#include "applet/pin_dialog.h"
#include "applet/reporter.h"
#include "applet/resource_ids.h"
#include "applet/string_catalogue.h"
#include "common/debug_lines.h"
#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "platform/btdrt.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/wide_runtime.h"

#define CANDIDATE_BUFFER_CHARS 512
#define CANDIDATES_MAX 20
// A protected "LastPin" is far smaller; a larger value is no PIN of ours.
#define LAST_PIN_BLOB_BYTES 512

struct PairingFunctions {
    HMODULE library;
    PFN_BthRevokeLinkKey revokeLinkKey;
    PFN_BthSetPIN setPin;
    PFN_BthCreateACLConnection createConnection;
    PFN_BthAuthenticate authenticate;
    PFN_BthCloseConnection closeConnection;
};

// The candidate PINs, narrow for the stack.
struct Candidates {
    char pins[CANDIDATES_MAX][PIN_BUFFER_BYTES];
    int lengths[CANDIDATES_MAX];
    int count;
};

// 1 with every function found; 0 with nothing left loaded.
static int loadPairingFunctions(PairingFunctions* functions) {
    memset(functions, 0, sizeof(*functions));
    functions->library = LoadLibraryW(u"btdrt.dll");
    if (functions->library == nullptr) return 0;
    HMODULE library = functions->library;
    functions->revokeLinkKey =
        findFunction<PFN_BthRevokeLinkKey>(library, u"BthRevokeLinkKey");
    functions->setPin = findFunction<PFN_BthSetPIN>(library, u"BthSetPIN");
    functions->createConnection =
        findFunction<PFN_BthCreateACLConnection>(library, u"BthCreateACLConnection");
    functions->authenticate =
        findFunction<PFN_BthAuthenticate>(library, u"BthAuthenticate");
    functions->closeConnection =
        findFunction<PFN_BthCloseConnection>(library, u"BthCloseConnection");
    if (functions->revokeLinkKey && functions->setPin && functions->createConnection &&
        functions->authenticate && functions->closeConnection)
        return 1;
    FreeLibrary(library);
    functions->library = nullptr;
    return 0;
}

static void showPairingStatus(const WCHAR* name) {
    WCHAR format[MESSAGE_CAPACITY];
    format[0] = 0;
    loadString(IDS_PAIRING_STATUS, format, MESSAGE_CAPACITY);
    WCHAR text[STATUS_CAPACITY];
    _snwprintf(text, STATUS_CAPACITY - 1, u"%s %s...", format, name);
    text[STATUS_CAPACITY - 1] = 0;
    reportStatus(text);
}

// Puts "LastPin" (when it unprotects) and its terminator at the start of `buffer` and the
// "PinEntries" list after it. 0 when no candidate is to be tried.
static int readCandidateBuffer(WCHAR* buffer) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_APPLET_KEY, 0, 0, &key) != ERROR_SUCCESS) {
        NKDbgPrintfW(DEBUG_NO_APPLET_KEY);
        return 0;
    }
    int start = 0;
    BYTE blob[LAST_PIN_BLOB_BYTES];
    DWORD type = 0;
    DWORD bytes = sizeof(blob);
    if (RegQueryValueExW(key, STORE_VALUE_LAST_PIN, nullptr, &type, blob, &bytes) ==
        ERROR_SUCCESS) {
        WCHAR lastPin[LAST_PIN_PLAINTEXT_CHARS];
        if (unprotectLastPin(blob, bytes, lastPin)) {
            wcscpy(buffer, lastPin);
            start = (int)wcslen(lastPin) + 1;
            wipePin(lastPin, sizeof(lastPin));
        }
    }
    int tryThem = 1;
    bytes = (DWORD)((CANDIDATE_BUFFER_CHARS - start) * sizeof(WCHAR));
    if (RegQueryValueExW(key, STORE_VALUE_PIN_ENTRIES, nullptr, &type, (BYTE*)&buffer[start],
                         &bytes) != ERROR_SUCCESS) {
        NKDbgPrintfW(DEBUG_NO_PIN_ENTRIES);
        tryThem = 0;
    }
    RegCloseKey(key);
    return tryThem;
}

// The strings of the buffer up to the first empty one. Strings longer than a PIN are passed
// over; at most CANDIDATES_MAX are kept.
static void splitCandidates(const WCHAR* buffer, Candidates* candidates) {
    candidates->count = 0;
    int at = 0;
    while (at < CANDIDATE_BUFFER_CHARS && buffer[at] != 0 && candidates->count < CANDIDATES_MAX) {
        int length = 0;
        while (at + length < CANDIDATE_BUFFER_CHARS && buffer[at + length] != 0) length++;
        if (at + length < CANDIDATE_BUFFER_CHARS && length <= PIN_MAX_LENGTH) {
            char* pin = candidates->pins[candidates->count];
            int bytes = WideCharToMultiByte(CP_ACP, 0, &buffer[at], -1, pin, PIN_BUFFER_BYTES,
                                            nullptr, nullptr);
            if (bytes > 1) candidates->lengths[candidates->count++] = bytes - 1;
        }
        at += length + 1;
    }
}

// 1 when the device authenticated with the PIN handed to the stack.
static int authenticateWith(const PairingFunctions* functions, BT_ADDR* address,
                            const char* pin, int length, int reportSetFailure) {
    if (functions->setPin(address, length, (unsigned char*)pin) != 0 && reportSetFailure)
        NKDbgPrintfW(DEBUG_SET_PIN_FAILED);
    unsigned short connection = 0;
    if (functions->createConnection(address, &connection) != 0) return 0;
    int authenticated = functions->authenticate(address);
    int closed = functions->closeConnection(connection);
    return authenticated == 0 && closed == 0;
}

static int tryCandidates(const PairingFunctions* functions, BT_ADDR* address,
                         Candidates* candidates) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    for (int i = 0; i < candidates->count; i++) {
        // The candidate itself is never shown.
        reportStatusString(IDS_TRYING_STORED_PIN);
        if (authenticateWith(functions, address, candidates->pins[i], candidates->lengths[i], 1)) {
            setPairingPin(*address, candidates->pins[i], candidates->lengths[i]);
            return 1;
        }
    }
    return 0;
}

static INT_PTR runPinDialog(HWND owner) {
    HRSRC found = FindResourceW(appletInstance, MAKEINTRESOURCEW(IDD_PIN_DIALOG), RT_DIALOG);
    if (found == nullptr) return -1;
    LPCDLGTEMPLATEW dialogTemplate =
        (LPCDLGTEMPLATEW)LockResource(LoadResource(appletInstance, found));
    if (dialogTemplate == nullptr) return -1;
    return DialogBoxIndirectParamW(appletInstance, dialogTemplate, owner, pinDialogProc, 0);
}

// Waits for a running inquiry or pairing to end, and takes the flag in the same step.
static void takeSearchBusy() {
    while (InterlockedCompareExchange(&searchBusy, 1, 0) != 0) Sleep(100);
}

int pairDevice(BT_ADDR address, const WCHAR* name) {
    PairingFunctions functions;
    if (!loadPairingFunctions(&functions)) {
        // The flag is taken all the same: the caller clears it, and must not clear it under
        // an inquiry that still runs.
        takeSearchBusy();
        reportError(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(DEBUG_PAIRING_FUNCTIONS_MISSING);
        return 0;
    }

    showPairingStatus(name);

    takeSearchBusy();
    NKDbgPrintfW(DEBUG_PAIRING, (DWORD)((address >> 32) & 0xFFFF),
                 (DWORD)(address & 0xFFFFFFFF));
    functions.revokeLinkKey(&address);

    WCHAR buffer[CANDIDATE_BUFFER_CHARS];
    memset(buffer, 0, sizeof(buffer));
    Candidates candidates;
    memset(&candidates, 0, sizeof(candidates));
    int tryThem = readCandidateBuffer(buffer);
    splitCandidates(buffer, &candidates);
    wipePin(buffer, sizeof(buffer));

    HCURSOR previousCursor = GetCursor();
    int paired = tryThem && tryCandidates(&functions, &address, &candidates);
    wipePin(&candidates, sizeof(candidates));
    if (paired) {
        SetCursor(previousCursor);
        FreeLibrary(functions.library);
        return 1;
    }

    SetCursor(previousCursor);
    clearStatus();
    if (runPinDialog(reportOwner()) != 0) {
        // Cancelled: the workflow goes on with whatever PIN this device had before.
        FreeLibrary(functions.library);
        return 1;
    }

    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    paired = authenticateWith(&functions, &address, typedPin, typedPinLength, 0);
    if (paired) setPairingPin(address, typedPin, typedPinLength);
    wipePin(typedPin, sizeof(typedPin));
    typedPinLength = 0;
    SetCursor(previousCursor);
    if (!paired) reportError(IDS_CONNECT_FAILED, IDS_CONNECT_FAILED_CAPTION);
    FreeLibrary(functions.library);
    return paired;
}
