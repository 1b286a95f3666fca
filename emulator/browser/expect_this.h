// "Expect this": the expect steps that hold now for what the screen shows at a point, so that a
// recorded session checks what the person saw. A control is named by its id where input goes
// (text, checked or not, enabled or not; a list's rows and the row at the point), a message box
// by its text and caption, a soft key by its place. A password edit's text is its mask, as on
// the screen.
#pragma once

#include <string>
#include <vector>

namespace pelmora::emu::script {
class Session;
}

namespace pelmora::emu::browser {

// The candidate steps for the point (x, y) of the screen, not yet run. Throws RefusedInput
// saying why there is nothing to expect there.
std::vector<std::vector<std::string>> expectationsAt(script::Session& session, int x, int y);

// What the pen reaches at (x, y), in words for a recorded script's reader: `button 1005 "Search
// for Devices"`, `list 1011 row 0 "GPS Receiver"`, `soft key 1 "Bind"`; an edit by its id alone.
// Empty when the pen reaches no control there.
std::string penTarget(script::Session& session, int x, int y);

}  // namespace pelmora::emu::browser
