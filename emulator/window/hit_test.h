// Which window the pen reaches at a point of the screen, as the device decides it: the topmost
// shown top-level window there, then its topmost child there (the first made), and so on down.
// A hidden or disabled child, or one that answers HTTRANSPARENT (a static without SS_NOTIFY),
// lets the pen through to what lies below it; a disabled top-level window (the owner of a modal
// dialog) takes the pen and does nothing with it.
#pragma once

#include <memory>

#include "window_system.h"

namespace pelmora::emu::window {

// Null when the point reaches no window that takes input. Lock held.
std::shared_ptr<Window> windowAt(WindowSystem& system, POINT point);

// A top-level window the screen shows: visible, and a menu bar only while the window it
// belongs to shows. Lock held.
bool shownOnScreen(WindowSystem& system, const Window& window);

bool contains(const RECT& rect, POINT point);
POINT centreOf(const RECT& rect);
// A point in pen messages' lParam (client coordinates, which may be negative under capture).
POINT pointOf(LPARAM lParam);
LPARAM lParamOf(POINT point);

}  // namespace pelmora::emu::window
