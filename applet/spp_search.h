// Searching one device's services for Serial Port Profile services and their RFCOMM channels.
#pragma once

#include "platform/base.h"
#include "platform/com.h"
#include "platform/sdp.h"
#include "platform/window.h"

// Searches the device of entry `index`, `page` owning the message boxes. The entry takes the
// first SPP service found; each further one gets an entry of its own, appended to the table.
// The caller reads sppFound, serverChannel and entryCount afterwards.
void searchSppServices(HWND page, int index);

// Turns an SDP search response into its records: an array of `*recordCount` record pointers,
// which the caller releases, and frees with CoTaskMemFree. The outputs are null and 0 on every
// failure; E_FAIL when the parser cannot be made, E_OUTOFMEMORY when the array cannot.
HRESULT ServiceAndAttributeSearchParse(UCHAR* response, ULONG responseBytes,
                                       ISdpRecord*** records, ULONG* recordCount);
