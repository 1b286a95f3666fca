// The screen as one JSON object: every visible window in z-order with its controls, the
// message boxes, the soft keys and the cursor. The one source for every front end.
#pragma once

#include <nlohmann/json.hpp>

namespace pelmora::emu::window {

nlohmann::json screenSnapshot();

}  // namespace pelmora::emu::window
