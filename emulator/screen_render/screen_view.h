// The screen as the front ends draw it: the window system's snapshot, with what the page needs to
// draw the navigation bar (the foreground window's title, and whether it closes with ok), and
// every password edit's text masked once more, so that no PIN can reach the browser even if a
// control described itself wrongly.
#pragma once

#include <nlohmann/json.hpp>

namespace pelmora::emu::screen_render {

// From a snapshot as window::screenSnapshot() gives it.
nlohmann::json screenView(nlohmann::json snapshot);

// The screen of the open handheld.
nlohmann::json currentScreenView();

}  // namespace pelmora::emu::screen_render
