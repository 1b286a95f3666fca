// Delivering messages: calls on the owner's thread, sends across threads, posting, and the
// waits of GetMessage and the modal loops.
#pragma once

#include <functional>
#include <mutex>

#include "window_system.h"

namespace pelmora::emu::window {

// Calls the window's procedure on the calling thread, without the lock. 0 for a window that
// is gone.
LRESULT callProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a window procedure leaves to the system (DefWindowProcW): the text messages and
// WM_CLOSE; 0 for everything else.
LRESULT defaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// DispatchMessageW: the posted message to its window's procedure, on the window's own thread
// only. 0 with the last error set otherwise.
LRESULT dispatch(const MSG& message);

// IsDialogMessageW: a message for `dialog` or one of its controls is dispatched (true).
bool dialogMessage(HWND dialog, const MSG& message);

// PostQuitMessage: the calling thread's loop ends with `exitCode` at its next look.
void postQuit(int exitCode);

// SendMessageW: a direct call on the owner's thread, else the sender waits for the owner to
// handle it, handling messages sent to its own windows meanwhile. 0 when the owner is gone.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts an input event into the queue of the thread that owns `window`; it runs there in turn
// with the posted messages. False when the window is gone.
bool postEvent(HWND window, std::function<void()> event);

enum class Fetched { message, quit, none };

// One look into the calling thread's queue, as GetMessageW (wait) and PeekMessageW do. Sent
// messages are handled and input events run on the way. With `until`, a wait also ends when
// it becomes true (checked with the lock held).
Fetched fetchMessage(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove,
                     bool wait, const std::function<bool()>& until = {});

// A modal loop on the calling thread until `done` holds (checked with the lock held). Returns
// false when a WM_QUIT ended it; the quit is posted again for the outer loop.
bool runModalLoop(const std::function<bool()>& done, HWND dialog);

// Wakes the thread that owns `window` so that a modal loop looks at its condition again.
void wakeOwner(const Window& window);

}  // namespace pelmora::emu::window
