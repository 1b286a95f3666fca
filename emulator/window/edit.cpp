/*
 * Runs a text box that keeps its text in the window and takes typed characters at the end. The
 * selection is all or nothing: EM_SETSEL sets it, and the next character or backspace then
 * replaces or clears the whole text. Typing goes through typed, which tells the parent with
 * EN_CHANGE; messages not handled here go to defaultProcedure.
 */
#include "edit.h"
#include "control_kinds.h"

#include "builtin_classes.h"
#include "control_support.h"
#include "message_pump.h"

namespace pelmora::emu::window {

namespace {
constexpr char16_t kMask = u'*';
}

WindowClass editClass() {
    WindowClass windowClass;
    windowClass.name = u"Edit";
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<Edit>(); };
    return windowClass;
}

LRESULT Edit::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& system = WindowSystem::current();
    switch (message) {
        case EM_LIMITTEXT: {
            std::lock_guard lock(system.mutex());
            // The limit holds for typed characters; text already there is not cut here.
            limit_ = wParam == 0 ? 30000 : static_cast<size_t>(wParam);
            return 0;
        }
        case EM_GETPASSWORDCHAR: {
            auto place = placeOf(self);
            return (place.style & ES_PASSWORD) ? kMask : 0;
        }
        case EM_SETSEL: {
            std::lock_guard lock(system.mutex());
            // Just the range 0 to -1 counts; 0 to 5, for example, clears the selection.
            allSelected_ = wParam == 0 && static_cast<int>(lParam) == -1;
            return 0;
        }
        case WM_SETTEXT: {
            {
                std::lock_guard lock(system.mutex());
                allSelected_ = false;
            }
            return defaultProcedure(self, message, wParam, lParam);
        }
        case WM_LBUTTONDOWN: {
            // The caret goes where the pen is: at the end of a single line, nothing selected.
            LockedWindow window(self);
            if (!window) return 0;
            window.system().focus() = self;
            allSelected_ = false;
            return 0;
        }
        case WM_CHAR: return typed(self, static_cast<char16_t>(wParam));
        default: return defaultProcedure(self, message, wParam, lParam);
    }
}

LRESULT Edit::typed(HWND self, char16_t character) {
    {
        // This block ends the lock before notifyCommand, which takes it again to find the parent.
        LockedWindow window(self);
        if (!window || !window->enabled() || (window->style & ES_READONLY)) return 0;
        auto& text = window->text;
        if (character == u'\b') {
            if (allSelected_) text.clear();
            else if (!text.empty()) text.pop_back();
        } else if (character >= 0x20) {
            // Cleared before the limit is checked, so a full box can be typed over: with limit 4
            // and 1234 selected, 5 leaves just 5.
            if (allSelected_) text.clear();
            // Past the limit a key does nothing, as on the device.
            if (text.size() >= limit_) return 0;
            text.push_back(character);
        } else {
            // Other control characters, such as Enter, change nothing and send no EN_CHANGE.
            return 0;
        }
        allSelected_ = false;
    }
    notifyCommand(self, EN_CHANGE);
    return 0;
}

std::u16string Edit::shownText(const Window& window) const {
    // The mask is as long as the text, so the length shows but the characters do not.
    if (window.style & ES_PASSWORD) return std::u16string(window.text.size(), kMask);
    return window.text;
}

void Edit::describe(const Window& window, nlohmann::json& out) const {
    out["kind"] = kinds::edit;
    if (window.style & ES_PASSWORD) out["password"] = true;
    if (allSelected_) out["selected"] = true;
}

}  // namespace pelmora::emu::window
