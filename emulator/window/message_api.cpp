// Messages and queues.
#include "api_guard.h"
#include "message_pump.h"

using namespace pelmora::emu::window;

PLATFORM_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guarded<LRESULT>(0, [&] { return sendMessage(window, message, wParam, lParam); });
}

PLATFORM_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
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
        queue->wake.notify_all();
        return TRUE;
    });
}

PLATFORM_API void PostQuitMessage(int exitCode) {
    guarded<int>(0, [&] {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        auto queue = system.currentQueue();
        queue->quitPosted = true;
        queue->quitCode = exitCode;
        return 0;
    });
}

PLATFORM_API BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    return guarded<BOOL>(-1, [&]() -> BOOL {
        if (!message) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        if (window) {
            auto& system = WindowSystem::current();
            std::lock_guard lock(system.mutex());
            if (!system.windows().find(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return -1;
            }
        }
        return fetchMessage(message, window, filterMin, filterMax, true, true) == Fetched::quit ? FALSE
                                                                                                : TRUE;
    });
}

PLATFORM_API BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                               UINT removeMessage) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        return fetchMessage(message, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0,
                            false) != Fetched::none
                   ? TRUE
                   : FALSE;
    });
}

PLATFORM_API BOOL TranslateMessage(const MSG* message) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        return message && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) ? TRUE
                                                                                           : FALSE;
    });
}

PLATFORM_API LRESULT DispatchMessageW(const MSG* message) {
    return guarded<LRESULT>(0, [&]() -> LRESULT {
        if (!message || !message->hwnd) return 0;
        {
            auto& system = WindowSystem::current();
            std::lock_guard lock(system.mutex());
            auto target = system.windows().find(message->hwnd);
            if (!target) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            if (target->thread != system.currentQueue()) {
                SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
                return 0;
            }
        }
        return callProcedure(message->hwnd, message->message, message->wParam, message->lParam);
    });
}
