// The neighbourhood beside the screen: the radio's mode and each remote device with its name,
// address and whether it is in range. Only these fields go to the page: a device's PIN never.
#pragma once

#include <nlohmann/json.hpp>

namespace pelmora::emu::browser {

// From a world as World::toJson() writes it.
nlohmann::json neighbourhoodView(const nlohmann::json& world);

// The neighbourhood of the open handheld.
nlohmann::json currentNeighbourhoodView();

}  // namespace pelmora::emu::browser
