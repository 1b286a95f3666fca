// The control classes every process has: button, static, edit, combo box, list view, the
// dialog class, the property sheet, the menu bar and the message box.
#pragma once

#include <vector>

#include "class_registry.h"

namespace pelmora::emu::window {

std::vector<WindowClass> builtinClasses();

// The procedure of every built-in control class: hands the message to the window's Control.
LRESULT CALLBACK controlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

WindowClass buttonClass();
WindowClass staticClass();
WindowClass editClass();
WindowClass comboBoxClass();
WindowClass comboListClass();
WindowClass listViewClass();
WindowClass menuBarClass();
WindowClass dialogClass();

inline constexpr char16_t kDialogClass[] = u"Dialog";
inline constexpr char16_t kMenuBarClass[] = u"MenuBar";
inline constexpr char16_t kMessageBoxClass[] = u"MessageBox";
inline constexpr char16_t kPropertySheetClass[] = u"PropertySheet";

}  // namespace pelmora::emu::window
