// The "faults" of world.json: platform functions that fail for the whole session the world is
// booted with (kernel/fault_plan.h).
//
//     "faults": [{"function": "RegSetValueExW", "error": 1013, "count": "always"},
//                {"function": "LocalAlloc", "error": 8}]
//
// "count" is how many calls fail, 1 when left out, or "always".
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "kernel/fault_plan.h"

namespace pelmora::emu::bluetooth {

// Throws WorldError naming the field that is wrong.
std::vector<kernel::Fault> faultsFromJson(const nlohmann::json& faults);
nlohmann::json faultsToJson(const std::vector<kernel::Fault>& faults);

}  // namespace pelmora::emu::bluetooth
