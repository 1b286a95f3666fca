// The radio mode of the local Bluetooth radio (BTH_POWER_OFF, BTH_CONNECTABLE,
// BTH_DISCOVERABLE), through bthutil.dll, loaded around each call.
#pragma once

#include "platform/base.h"

// 1 with the mode in `*mode` when it could be read, else 0.
int readRadioMode(DWORD* mode);
// Its result is not examined; nothing happens when bthutil.dll or its function is missing.
void setRadioMode(DWORD mode);
