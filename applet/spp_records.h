// The records of an SDP answer: parsed from its bytes, and walked for Serial Port Profile
// services, the RFCOMM channel of each and the name it carries.
#pragma once

#include "applet/found_services.h"
#include "platform/base.h"
#include "platform/com.h"
#include "platform/sdp.h"

// Turns an SDP search response into its records: an array of `*recordCount` record pointers,
// which the caller releases, and frees with CoTaskMemFree. The outputs are null and 0 on every
// failure; E_FAIL when the parser cannot be made, E_OUTOFMEMORY when the array cannot.
HRESULT ServiceAndAttributeSearchParse(UCHAR* response, ULONG responseBytes,
                                       ISdpRecord*** records, ULONG* recordCount);

// 1 when the service class of any record is SPP.
int offersSerialPort(ISdpRecord** records, ULONG count);

// Adds every RFCOMM channel of the records that list SPP among their classes to `found`, in
// record order, each named after `deviceName` and the record's service name.
void collectSerialPorts(ISdpRecord** records, ULONG count, const WCHAR* deviceName,
                        FoundServices* found);
