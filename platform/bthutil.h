// bthutil.dll: the radio mode. The system finds the two functions by ordinal: 1 sets the mode,
// 2 reads it. Both return 0 or an error code.
#pragma once

#include "base.h"

#define BTHUTIL_ORDINAL_SET_MODE 1
#define BTHUTIL_ORDINAL_GET_MODE 2

// Radio modes.
#define BTH_POWER_OFF 0
#define BTH_CONNECTABLE 1
#define BTH_DISCOVERABLE 2

typedef int (*PFN_BthSetMode)(DWORD mode);
typedef int (*PFN_BthGetMode)(DWORD* mode);

PLATFORM_API int BthSetMode(DWORD mode);
PLATFORM_API int BthGetMode(DWORD* mode);
