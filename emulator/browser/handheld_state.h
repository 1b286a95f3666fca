// Everything the page shows at one moment: the screen, the neighbourhood, the COM ports, the
// store's binding keys, the power state, and which optional steps the handheld offers. A part
// that cannot be read now says why in its place; the others still show.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "handheld/handheld.h"

namespace pelmora::emu::browser {

nlohmann::json handheldState(Handheld& handheld);

}  // namespace pelmora::emu::browser
