// The `ports` listing: one JSON object a line for each active device, in registration order;
// channel, device and uuidService for btd.dll ports only, and the path of the host terminal
// (dev/COMn) of a port that has one.
#pragma once

#include <string>
#include <vector>

#include "devices/device_manager.h"

namespace pelmora::emu::script {

std::string portLine(const devices::ActiveDevice& device);
std::vector<std::string> portLines(const std::vector<devices::ActiveDevice>& devices);

}  // namespace pelmora::emu::script
