// MessageBoxW: the box, answered by the presenter of the window system.
#include "message_box.h"

#include <iostream>

#include "activation.h"
#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "dialog_manager.h"
#include "message_pump.h"
#include "window_lifecycle.h"

using namespace pelmora::emu::window;
using pelmora::emu::kernel::platformCall;

// Checks the type and owner, creates the box as a popup window, records its view in the window
// system and asks the presenter for an answer. A presenter that returns a value ends the call;
// otherwise a modal loop runs on the calling thread until the recorded view holds an answer or is
// removed. The result is the button's identifier, or 0 when the arguments are bad, creation fails,
// the box goes unanswered or WM_QUIT ends the loop.
PLATFORM_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return platformCall<int>(0, [&]() -> int {
        auto buttons = messageBoxButtons(type);
        if (buttons.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (owner && !IsWindow(owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        HWND topOwner = topLevelOf(owner);
        // Locals end in reverse order: the box is discarded first, then the owner lock ends, and
        // the activation guard goes last.
        ModalActivation activation(topOwner);
        ModalOwnerLock ownerLock(topOwner);
        auto& system = WindowSystem::current();
        WindowRequest request;
        request.className = kMessageBoxClass;
        request.text = caption ? caption : u"Error";
        request.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        request.parent = topOwner;
        {
            std::lock_guard lock(system.mutex());
            RECT area = workArea(system.screen());
            int width = area.right - area.left - system.screen().scaled(20);
            int height = system.screen().scaled(120);
            // Centres the box: a work area from 0 to 240 and a scaled margin of 20 give width 220
            // and x 10.
            request.x = area.left + (area.right - area.left - width) / 2;
            request.y = area.top + (area.bottom - area.top - height) / 2;
            request.width = width;
            request.height = height;
        }
        HWND box = createWindow(request);
        if (!box) return 0;
        // The box goes however the call ends.
        DiscardOnUnwind discard(box);
        MessageBoxView view;
        view.window = box;
        view.owner = owner;
        view.text = text ? text : u"";
        view.caption = request.text;
        view.type = type;
        view.buttons = buttons;
        view.defaultButton = messageBoxDefault(type);
        std::shared_ptr<MessageBoxPresenter> presenter;
        {
            std::lock_guard lock(system.mutex());
            // Recorded before the presenter is asked, because the loop below takes the answer from
            // this map, not from the local view.
            system.messageBoxes()[box] = view;
            system.windows().bringToTop(box);
            if (type & MB_SETFOREGROUND) system.foreground() = box;
            presenter = system.presenter();
        }
        if (auto answer = presenter->present(view)) return *answer;
        int answer = 0;
        runModalLoop(
            [&] {
                // Runs with the mutex held, so it reads the map directly; a missing entry ends the
                // loop with 0.
                auto found = system.messageBoxes().find(box);
                if (found == system.messageBoxes().end()) return true;
                if (!found->second.answer) return false;
                answer = *found->second.answer;
                return true;
            },
            nullptr);
        return answer;
    });
}
