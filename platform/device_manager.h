// Device manager and the RFCOMM port-emulation driver's parameter record.
#pragma once

#include "base.h"

// Handed to RegisterDevice for btd.dll; the driver copies it.
typedef struct _PORTEMUPortParams {
    int channel;
    int flocal;
    BT_ADDR device;
    int imtu;
    int iminmtu;
    int imaxmtu;
    int isendquota;
    int irecvquota;
    GUID uuidService;
    unsigned int uiportflags;
} PORTEMUPortParams;
static_assert(sizeof(PORTEMUPortParams) == 56, "PORTEMUPortParams is 56 bytes");
static_assert(offsetof(PORTEMUPortParams, device) == 8, "device at byte 8");
static_assert(offsetof(PORTEMUPortParams, uuidService) == 36, "uuidService at byte 36");

// The context is the driver's parameter; on this host it carries a pointer, so it is
// pointer-sized. The handle returned always fits in 32 bits.
PLATFORM_API HANDLE RegisterDevice(LPCWSTR prefix, DWORD index, LPCWSTR library,
                                   DWORD_PTR context);
PLATFORM_API BOOL DeregisterDevice(HANDLE device);
