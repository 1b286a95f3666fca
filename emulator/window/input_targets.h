// Where the user's input goes, for input events and for what scripts expect to see: the
// topmost visible message box or dialog, else the active page of the property sheet; soft keys
// and menu commands go to the topmost menu bar whose window can take input. Lock held for all.
#pragma once

#include <memory>

#include "window_system.h"

namespace pelmora::emu::window {

// The window that input by control id goes to; null when none shows.
std::shared_ptr<Window> inputScope(WindowSystem& system);
// Control `id` anywhere below the scope, usable or not.
std::shared_ptr<Window> scopeControl(WindowSystem& system, int id);
// The same, only when it and every window above it are visible and enabled.
std::shared_ptr<Window> usableControl(WindowSystem& system, int id);
// The first list view directly in the scope.
std::shared_ptr<Window> scopeList(WindowSystem& system);
// Visible and enabled, up to the top-level window.
bool usable(WindowSystem& system, const Window& window);
std::shared_ptr<Window> topMenuBar(WindowSystem& system);
// The topmost message box still waiting for its answer; null when none.
MessageBoxView* topMessageBox(WindowSystem& system);

}  // namespace pelmora::emu::window
