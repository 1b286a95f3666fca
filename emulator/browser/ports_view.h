// The COM ports now registered with the device manager, in registration order: the port's
// name, its driver, and for Bluetooth ports the remote device and channel, and the host
// terminal that stands for the port when there is one.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace pelmora::emu::browser {

// `root` is the device root, whose dev/ holds the ports' terminals.
nlohmann::json currentPortsView(const std::filesystem::path& root);

}  // namespace pelmora::emu::browser
