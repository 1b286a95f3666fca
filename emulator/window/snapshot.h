// The screen as one JSON object: every visible window in z-order with its controls, the
// message boxes, the soft keys and the cursor. The one source for every front end.
#pragma once

#include <nlohmann/json.hpp>

namespace pelmora::emu::window {

nlohmann::json screenSnapshot();

class WindowSystem;
class Window;
// One window and its visible children as the snapshot shows them; lock held.
nlohmann::json describeWindow(WindowSystem& system, const Window& window);

}  // namespace pelmora::emu::window
