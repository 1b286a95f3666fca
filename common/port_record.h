// The port-emulation record handed to RegisterDevice for btd.dll.
#pragma once

#include "platform/base.h"
#include "platform/device_manager.h"

// The Bluetooth base UUID carrying the RFCOMM protocol value 0x0003:
// {00000003-0000-1000-8000-00805F9B34FB}.
extern const GUID rfcommProtocolUuid;

// Zero-fills the record, then sets a client port to `device` on `channel`.
void fillPortRecord(PORTEMUPortParams* record, int channel, BT_ADDR device);
