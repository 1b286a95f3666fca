/*
 * Sends the activation messages that go with a change of the front window. ModalActivation
 * brackets the life of a modal window with a pair of messages to its owner, foregroundChanged does
 * the same for two windows trading places, and propertySheetProcedure passes such messages on to
 * the active page. Handles are checked again before a send, because an earlier message or the
 * modal loop may have destroyed the window.
 */
#include "activation.h"

#include <exception>

#include "kernel/platform_call.h"
#include "message_pump.h"
#include "property_sheet.h"
#include "window_system.h"

namespace pelmora::emu::window {

namespace {
bool exists(HWND window) { return static_cast<bool>(LockedWindow(window)); }
}  // namespace

ModalActivation::ModalActivation(HWND owner) : owner_(owner), unwinding_(std::uncaught_exceptions()) {
    if (!owner_ || !exists(owner_)) {
        // A null owner_ also tells the destructor to send nothing.
        owner_ = nullptr;
        return;
    }
    sendMessage(owner_, WM_CANCELMODE, 0, 0);
    sendMessage(owner_, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
}

ModalActivation::~ModalActivation() {
    // Compared with the count at construction, not with zero, so an object made while another
    // exception is already unwinding still reactivates its owner.
    if (!owner_ || std::uncaught_exceptions() > unwinding_) return;
    try {
        if (Handheld::currentOrNull() && exists(owner_))
            sendMessage(owner_, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    } catch (...) {
        // The handheld went off meanwhile: nobody is left to tell.
    }
}

void foregroundChanged(HWND previous, HWND front) {
    if (previous == front) return;
    if (previous && exists(previous)) sendMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    if (front && exists(front)) sendMessage(front, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
}

LRESULT CALLBACK propertySheetProcedure(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam) {
    return kernel::platformCall<LRESULT>(0, [&]() -> LRESULT {
        if (message == WM_LBUTTONDOWN) {
            // The shared pointer keeps the state alive once the mutex is released, so tapSheet
            // runs without it.
            std::shared_ptr<PropertySheetState> state;
            {
                auto& system = WindowSystem::current();
                std::lock_guard lock(system.mutex());
                if (auto found = system.sheets().find(sheet); found != system.sheets().end()) state = found->second;
            }
            if (state) tapSheet(state, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        }
        if (message != WM_ACTIVATE && message != WM_CANCELMODE)
            return DefWindowProcW(sheet, message, wParam, lParam);
        HWND page = nullptr;
        {
            auto& system = WindowSystem::current();
            std::lock_guard lock(system.mutex());
            auto found = system.sheets().find(sheet);
            if (found != system.sheets().end()) {
                auto& state = *found->second;
                // With no valid active page the message is swallowed and 0 returned.
                if (state.active >= 0 && static_cast<size_t>(state.active) < state.pageWindows.size())
                    page = state.pageWindows[static_cast<size_t>(state.active)];
            }
        }
        if (page) sendMessage(page, message, wParam, lParam);
        return 0;
    });
}

}  // namespace pelmora::emu::window
