// The stylus and the keys as the device gets them. A pen event goes to the window that has the
// pen captured, else to the window under it (hit_test.h), on the thread that owns that window,
// as WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP in its client coordinates. A key goes to the
// topmost message box, else to the window with the focus; in a dialog, Tab, Enter and Escape
// are the dialog's (next tab stop, default button, IDCANCEL) unless the control wants them.
#pragma once

#include "platform/window.h"

namespace pelmora::emu::window::input {

enum class Pen { down, move, up };

// False when the pen reaches no window that takes input.
bool pen(Pen event, POINT point);
// Down and up at one point.
bool penTap(POINT point);
// Down and up at once, ahead of the events still queued: for the second tap of a shorthand
// that runs on the target's thread once its first tap has opened a list or popup.
void penTapNow(POINT point);

// A hardware key (VK_RETURN, VK_TAB, VK_UP, ...) or a typed character. False when no window
// takes keys.
bool key(UINT virtualKey);
bool character(char16_t typed);

}  // namespace pelmora::emu::window::input
