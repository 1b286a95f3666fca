// Messages and queues.
#include "kernel/platform_call.h"
#include "message_pump.h"

using namespace pelmora::emu::window;
using pelmora::emu::kernel::platformCall;

PLATFORM_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platformCall<LRESULT>(0, [&] { return sendMessage(window, message, wParam, lParam); });
}

// A null window posts to the calling thread's own queue, otherwise the message goes to the queue
// of the thread that the window belongs to. The call returns without waiting for the message to be
// handled.
PLATFORM_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        std::shared_ptr<ThreadQueue> queue;
        if (!window) {
            queue = system.currentQueue();
        } else {
            auto target = system.windows().find(window);
            if (!target) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            queue = target->thread;
        }
        if (!queue || queue->ended) return FALSE;
        PostedItem item;
        item.message = MSG{window, message, wParam, lParam, 0, {0, 0}};
        queue->posted.push_back(std::move(item));
        // The item is queued before the wake, so a waiting thread finds it when it looks again.
        queue->wake.notifyAll();
        return TRUE;
    });
}

PLATFORM_API void PostQuitMessage(int exitCode) {
    pelmora::emu::kernel::platformCallVoid([&] { postQuit(exitCode); });
}

// The result has three values: TRUE for a message, FALSE for quit and -1 for an error. A loop that
// tests only for nonzero would keep running on -1.
PLATFORM_API BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    return platformCall<BOOL>(-1, [&]() -> BOOL {
        if (!message) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // The check has its own scope, so the lock is released before fetchMessage may wait; other
        // threads need it to post.
        if (window) {
            auto& system = WindowSystem::current();
            std::lock_guard lock(system.mutex());
            if (!system.windows().find(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return -1;
            }
        }
        switch (fetchMessage(message, window, filterMin, filterMax, true, true)) {
            case Fetched::message: return TRUE;
            case Fetched::quit: return FALSE;
            case Fetched::none: break;  // a thread that is ending cannot wait any more
        }
        SetLastError(ERROR_GEN_FAILURE);
        return -1;
    });
}

// Does not wait for a message. A quit counts as a message here and gives TRUE, and without
// PM_REMOVE the fetch is told not to remove what it finds.
PLATFORM_API BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                               UINT removeMessage) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        return fetchMessage(message, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0,
                            false) != Fetched::none
                   ? TRUE
                   : FALSE;
    });
}

// Only reports whether this is a key down or key up; no character message is posted from here.
PLATFORM_API BOOL TranslateMessage(const MSG* message) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        return message && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) ? TRUE
                                                                                           : FALSE;
    });
}

// A null message gives 0 and reaches no window procedure.
PLATFORM_API LRESULT DispatchMessageW(const MSG* message) {
    return platformCall<LRESULT>(0, [&] { return message ? dispatch(*message) : 0; });
}
