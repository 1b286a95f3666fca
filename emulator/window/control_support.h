// What the control classes share: their lock, their notifications to the parent.
#pragma once

#include <mutex>

#include "message_box.h"
#include "message_pump.h"

namespace pelmora::emu::window {

// The window's parent and id, read under the lock.
struct ControlPlace {
    HWND parent = nullptr;
    int id = 0;
    DWORD style = 0;
    bool enabled = false;
};
ControlPlace placeOf(HWND control);

// WM_COMMAND with the control's id and a notification code to its parent.
void notifyCommand(HWND control, WORD code);

std::u16string textArgument(LPARAM lParam);

}  // namespace pelmora::emu::window
