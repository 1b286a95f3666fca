#include "pin_rearming.h"

#include <cstring>

#include "common/address_forms.h"
#include "common/binding_keys.h"
#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "platform/bluetooth.h"
#include "platform/kernel.h"
#include "platform/message_queue.h"
#include "platform/registry.h"
#include "platform/wide_runtime.h"
#include "platform/winsock.h"

// The queue is shared with stopPinRearming on the host's thread: whoever takes it out of this
// word closes it, so it is closed exactly once.
static PVOID volatile notificationQueue = nullptr;
static LONG volatile stopRequested = 0;

static void closeQueueOnce() {
    HANDLE queue = InterlockedExchangePointer(&notificationQueue, nullptr);
    if (queue != nullptr) CloseMsgQueue(queue);
}

void preparePinRearming() { InterlockedExchange(&stopRequested, 0); }

void stopPinRearming() {
    InterlockedExchange(&stopRequested, 1);
    closeQueueOnce();
}

// The first binding key of the device holding a usable PIN fills the security record.
static int findStoredPin(const WCHAR* addressKey, BTH_SOCKOPT_SECURITY* security) {
    HKEY container;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY, 0, 0, &container) != ERROR_SUCCESS)
        return 0;

    int found = 0;
    DWORD index = 0;
    WCHAR keyName[BINDING_KEY_NAME_CHARS];
    while (!found && nextBindingKey(container, &index, keyName)) {
        index++;
        if (!keyNameMatchesAddress(keyName, addressKey)) continue;

        HKEY key;
        if (RegOpenKeyExW(container, keyName, 0, 0, &key) != ERROR_SUCCESS) continue;

        BYTE blob[512];
        DWORD blobBytes = sizeof(blob);
        DWORD pinLength = 0;
        DWORD type = 0;
        char pin[PIN_PLAINTEXT_BYTES];
        if (RegQueryValueExW(key, STORE_VALUE_PIN, nullptr, &type, blob, &blobBytes) ==
                ERROR_SUCCESS &&
            readStoredDword(key, STORE_VALUE_PIN_LENGTH, &pinLength) && pinLength >= 1 &&
            pinLength <= PIN_MAX_LENGTH && unprotectPin(blob, blobBytes, pin)) {
            security->iLength = (int)pinLength;
            memcpy(security->caData, pin, pinLength);
            wipePin(pin, sizeof(pin));
            found = 1;
        }
        RegCloseKey(key);
    }
    RegCloseKey(container);
    return found;
}

// Hands the PIN to the stack through the socket. A socket made before the stack went down (or
// none, when the stack was down at start) no longer reaches it: a new one is made and the PIN
// handed over once more.
static void handOverPin(SOCKET* pinSocket, const BTH_SOCKOPT_SECURITY* security) {
    if (*pinSocket != INVALID_SOCKET &&
        setsockopt(*pinSocket, SOL_RFCOMM, SO_BTH_SET_PIN, (const char*)security, sizeof(*security)) == 0)
        return;
    if (*pinSocket != INVALID_SOCKET) {
        if (WSAGetLastError() != WSAENETDOWN) return;
        closesocket(*pinSocket);
    }
    *pinSocket = socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM);
    if (*pinSocket == INVALID_SOCKET) return;
    setsockopt(*pinSocket, SOL_RFCOMM, SO_BTH_SET_PIN, (const char*)security, sizeof(*security));
}

static void handleEvent(const BTEVENT* event, SOCKET* pinSocket) {
    if (event->dwEventId != BTE_ROLE_SWITCH && event->dwEventId != BTE_MODE_CHANGE &&
        event->dwEventId != BTE_KEY_NOTIFY)
        return;

    // The address lies at byte 16 of the record: the SAP, then the half whose low 16 bits are
    // the NAP.
    const BYTE* record = (const BYTE*)event;
    DWORD sap;
    DWORD upper;
    memcpy(&sap, record + 16, sizeof(sap));
    memcpy(&upper, record + 20, sizeof(upper));
    BT_ADDR address = ((BT_ADDR)(upper & 0xFFFF) << 32) | sap;
    WCHAR addressKey[ADDRESS_KEY_LENGTH + 1];
    formatAddressKey(address, addressKey);

    BTH_SOCKOPT_SECURITY security;
    memset(&security, 0, sizeof(security));
    if (!findStoredPin(addressKey, &security)) return;
    memcpy(&security.btAddr, record + 16, sizeof(security.btAddr));
    handOverPin(pinSocket, &security);
    wipePin(&security, sizeof(security));
}

void runPinRearming() {
    MSGQUEUEOPTIONS options;
    memset(&options, 0, sizeof(options));
    options.dwSize = sizeof(options);
    options.dwFlags = MSGQUEUE_NOPRECOMMIT;
    options.dwMaxMessages = 0;
    options.cbMaxMessage = 100;
    options.bReadAccess = TRUE;
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (queue == nullptr) return;
    InterlockedExchangePointer(&notificationQueue, queue);
    // A stop that came while the queue was being made found nothing to close.
    if (InterlockedCompareExchange(&stopRequested, 0, 0) != 0) closeQueueOnce();

    HANDLE notification = RequestBluetoothNotifications(0xFFFF, queue);
    WSADATA winsock;
    int winsockStarted = WSAStartup(MAKEWORD(2, 2), &winsock) == 0;
    SOCKET pinSocket = socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM);

    BTEVENT event;
    for (;;) {
        DWORD bytesRead = 0;
        DWORD flags = 0;
        if (!ReadMsgQueue(queue, &event, sizeof(event), &bytesRead, INFINITE, &flags)) break;
        handleEvent(&event, &pinSocket);
    }

    // The queue fails only when it is closed: give back the rest in reverse order.
    if (pinSocket != INVALID_SOCKET) closesocket(pinSocket);
    if (winsockStarted) WSACleanup();
    if (notification != nullptr) StopBluetoothNotifications(notification);
    closeQueueOnce();
}
