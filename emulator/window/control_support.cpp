/*
 * Reads what a control needs to know about its window under the lock and sends its notifications
 * with the lock released.
 */
#include "control_support.h"

namespace pelmora::emu::window {

ControlPlace placeOf(HWND handle) {
    LockedWindow window(handle);
    if (!window) return {};
    return ControlPlace{window->parent ? window->parent : window->owner, window->id, window->style,
                        window->enabled()};
}

void notifyCommand(HWND control, WORD code) {
    // Copied out first, since the parent's procedure may take the lock again.
    auto place = placeOf(control);
    if (!place.parent) return;
    sendMessage(place.parent, WM_COMMAND, MAKEWPARAM(place.id, code), reinterpret_cast<LPARAM>(control));
}

std::u16string textArgument(LPARAM lParam) {
    auto text = reinterpret_cast<LPCWSTR>(lParam);
    return text ? std::u16string(text) : std::u16string();
}

}  // namespace pelmora::emu::window
