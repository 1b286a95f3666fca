// What must hold before the applet opens: Bluetooth not disabled by policy, and a Bluetooth
// stack running on present hardware.
#pragma once

#include "platform/base.h"

// 1 when the policy value "Disabled" reads as a non-zero 32-bit number.
int bluetoothDisabledByPolicy();
// 1 when btdrt.dll reports hardware that is initialising, running, shut down or in error.
int bluetoothHardwareAvailable();
