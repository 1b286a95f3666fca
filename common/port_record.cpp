/*
 * Builds the port-emulation record for a client port; zeroing first leaves the fields not set here
 * at 0.
 */
#include "port_record.h"

#include <cstring>

const GUID rfcommProtocolUuid = {0x00000003, 0x0000, 0x1000,
                                 {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

void fillPortRecord(PORTEMUPortParams* record, int channel, BT_ADDR device) {
    memset(record, 0, sizeof(*record));
    record->channel = channel;
    record->flocal = 0;
    record->device = device;
}
