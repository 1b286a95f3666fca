// The Bluetooth stack: event notifications.
#pragma once

#include "base.h"

// One stack event as read from a notification queue.
typedef struct _BTEVENT {
    DWORD dwEventId;
    DWORD dwReserved;
    BYTE baEventData[64];
} BTEVENT, *PBTEVENT;
static_assert(sizeof(BTEVENT) == 72, "BTEVENT is 72 bytes");

// Event ids.
#define BTE_CONNECTION 100
#define BTE_DISCONNECTION 101
#define BTE_ROLE_SWITCH 102
#define BTE_MODE_CHANGE 103
#define BTE_PAGE_TIMEOUT 104
#define BTE_KEY_NOTIFY 200
#define BTE_KEY_REVOKED 201
#define BTE_LOCAL_NAME 300
#define BTE_COD 301
#define BTE_STACK_UP 400
#define BTE_STACK_DOWN 401

// Event classes a queue can ask for.
#define BTE_CLASS_CONNECTIONS 0x0001u
#define BTE_CLASS_PAIRING 0x0002u
#define BTE_CLASS_DEVICE 0x0004u
#define BTE_CLASS_STACK 0x0008u
#define BTE_CLASS_AVDTP 0x0010u

PLATFORM_API HANDLE RequestBluetoothNotifications(DWORD eventClasses, HANDLE queue);
PLATFORM_API BOOL StopBluetoothNotifications(HANDLE notification);
