/*
 * Defines the Static window class, whose makeControl creates a new StaticText each time, and
 * reports a text's alignment for the snapshot.
 */
#include "static_control.h"
#include "control_kinds.h"

#include "builtin_classes.h"

namespace pelmora::emu::window {

WindowClass staticClass() {
    WindowClass windowClass;
    windowClass.name = u"Static";
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<StaticText>(); };
    return windowClass;
}

void StaticText::describe(const Window& window, nlohmann::json& out) const {
    out["kind"] = kinds::staticText;
    switch (window.style & SS_TYPEMASK) {
        case SS_RIGHT: out["align"] = "right"; break;
        case SS_CENTER: out["align"] = "center"; break;
        // Type values other than right and centre count as left.
        default: out["align"] = "left";
    }
}

}  // namespace pelmora::emu::window
