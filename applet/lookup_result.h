// The buffer a Bluetooth name-space lookup fetches one result into.
#pragma once

#include "platform/base.h"
#include "platform/winsock.h"

#define LOOKUP_BUFFER_BYTES 5000

// Aligned for the record the result starts with.
union LookupResult {
    WSAQUERYSETW query;
    BYTE bytes[LOOKUP_BUFFER_BYTES];
};
