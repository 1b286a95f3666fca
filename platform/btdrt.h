// btdrt.dll: the Bluetooth stack's pairing and connection functions. The system finds them
// with GetProcAddressW by these names; the function types are for the pointers it gets back.
// Every function returns 0 (ERROR_SUCCESS) or an error code; ERROR_SERVICE_NOT_ACTIVE (1062)
// while the stack does not run.
#pragma once

#include "base.h"

// What BthGetHardwareStatus reports.
#define HCI_HARDWARE_UNKNOWN 0
#define HCI_HARDWARE_NOT_PRESENT 1
#define HCI_HARDWARE_INITIALIZING 2
#define HCI_HARDWARE_RUNNING 3
#define HCI_HARDWARE_SHUTDOWN 4
#define HCI_HARDWARE_ERROR 5

typedef int (*PFN_BthSetPIN)(BT_ADDR* address, int pinLength, unsigned char* pin);
typedef int (*PFN_BthRevokePIN)(BT_ADDR* address);
typedef int (*PFN_BthRevokeLinkKey)(BT_ADDR* address);
typedef int (*PFN_BthCreateACLConnection)(BT_ADDR* address, unsigned short* connection);
typedef int (*PFN_BthAuthenticate)(BT_ADDR* address);
typedef int (*PFN_BthCloseConnection)(unsigned short connection);
typedef int (*PFN_BthGetHardwareStatus)(int* status);

// Keeps the PIN (1 to 16 bytes) for the device, for its next authentication.
PLATFORM_API int BthSetPIN(BT_ADDR* address, int pinLength, unsigned char* pin);
PLATFORM_API int BthRevokePIN(BT_ADDR* address);
PLATFORM_API int BthRevokeLinkKey(BT_ADDR* address);
// Opens a link to the device; the 16-bit handle names it until BthCloseConnection.
PLATFORM_API int BthCreateACLConnection(BT_ADDR* address, unsigned short* connection);
// Pairs with the device: a link key it has, no PIN needed, or the PIN held matches.
PLATFORM_API int BthAuthenticate(BT_ADDR* address);
PLATFORM_API int BthCloseConnection(unsigned short connection);
PLATFORM_API int BthGetHardwareStatus(int* status);
