/*
 * Builds the list of built-in window classes and routes their messages. Classes with a makeControl
 * function get a Control object per window, which controlProcedure looks up and calls; the
 * property sheet has none and uses its own procedure.
 */
#include "builtin_classes.h"

#include "activation.h"
#include "input_panel.h"
#include "message_box.h"
#include "kernel/platform_call.h"
#include "window_system.h"
#include "message_pump.h"

namespace pelmora::emu::window {

std::vector<WindowClass> builtinClasses() {
    std::vector<WindowClass> classes{buttonClass(), staticClass(), editClass(), comboBoxClass(), comboListClass(),
                                     listViewClass(), menuBarClass(), dialogClass(),
                                     inputPanelClass()};
    WindowClass box;
    box.name = kMessageBoxClass;
    box.procedure = controlProcedure;
    box.makeControl = [] { return std::make_unique<MessageBoxWindow>(); };
    classes.push_back(box);
    WindowClass plain;
    plain.name = kPropertySheetClass;
    plain.procedure = propertySheetProcedure;
    classes.push_back(plain);
    return classes;
}

LRESULT CALLBACK controlProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    return kernel::platformCall<LRESULT>(0, [&]() -> LRESULT {
        Control* control = nullptr;
        {
            LockedWindow window(handle);
            if (!window) return 0;
            // The pointer is read under the window lock, but the handler runs after it, since
            // handlers such as ComboBox::handle take the mutex themselves. It is null for a combo
            // list until ComboBox::open gives it a ComboList.
            control = window->control.get();
        }
        // The control lives as long as its window, which only its own thread destroys.
        if (!control) return defaultProcedure(handle, message, wParam, lParam);
        return control->handle(handle, message, wParam, lParam);
    });
}

}  // namespace pelmora::emu::window
