// Searching one device's services, by an SDP lookup, for Serial Port Profile services and their
// RFCOMM channels.
#pragma once

#include "applet/device_table.h"
#include "applet/found_services.h"

// Searches the device `device` stands for (its address, colon text and name); `found` receives
// every SPP service of it. What goes wrong is reported (message boxes and debug lines); then
// `found` holds no service, and sppFound says whether an answer was read at all.
void searchSppServices(const DeviceEntry* device, FoundServices* found);
