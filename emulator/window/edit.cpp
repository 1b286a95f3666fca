#include "edit.h"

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
            limit_ = wParam == 0 ? 30000 : static_cast<size_t>(wParam);
            return 0;
        }
        case EM_GETPASSWORDCHAR: {
            auto place = placeOf(self);
            return (place.style & ES_PASSWORD) ? kMask : 0;
        }
        case kTypeMessage: {
            auto text = textArgument(lParam);
            {
                std::lock_guard lock(system.mutex());
                auto window = system.windows().find(self);
                if (!window || !window->enabled() || (window->style & ES_READONLY)) return FALSE;
                if (text.size() > limit_) text.resize(limit_);
                window->text = text;
            }
            notifyCommand(self, EN_CHANGE);
            return TRUE;
        }
        default: return defaultProcedure(self, message, wParam, lParam);
    }
}

std::u16string Edit::shownText(const Window& window) const {
    if (window.style & ES_PASSWORD) return std::u16string(window.text.size(), kMask);
    return window.text;
}

void Edit::describe(const Window& window, nlohmann::json& out) const {
    out["kind"] = "edit";
    if (window.style & ES_PASSWORD) out["password"] = true;
}

}  // namespace pelmora::emu::window
