// What the service search of one device found: each SPP service with its RFCOMM channel and
// the name it is shown by.
#pragma once

#include "applet/device_table.h"
#include "platform/base.h"

// sppFound of a search that never read an answer: the searched entry keeps its flag.
#define SPP_NOT_SEARCHED -1

struct FoundService {
    int serverChannel;
    // "%s(%s)" of the device name and the service name; empty when the record names no service.
    WCHAR name[ENTRY_NAME_CHARS];
};

struct FoundServices {
    BT_ADDR address;  // the device searched
    int sppFound;     // 1 when a record's service class is SPP, 0 when none is, or SPP_NOT_SEARCHED
    int count;
    FoundService services[DEVICE_TABLE_ENTRIES];
    int leftOut;  // services found past the last of `services`
};
