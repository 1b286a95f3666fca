// Dialog templates and menus of modules, as the resource loader finds them: by number or name
// in a module, or behind a pointer a program hands over.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"
#include "resources/dialog_template.h"
#include "resources/menu_template.h"

namespace pelmora::emu::window {

// Dialog template `name` of `module` (the applet's own library, a PE data file); nothing, with
// the last error set, when it is missing or malformed.
std::optional<resources::DialogTemplate> dialogResource(HINSTANCE module, LPCWSTR name);

// A template handed over by pointer has no length: one that lies in a loaded resource is read
// no further than that resource, any other no further than a generous limit. Nothing, with
// the last error set, when it is malformed.
std::optional<resources::DialogTemplate> dialogAt(const void* dialogTemplate);
inline constexpr size_t kTemplateReadLimit = 1 << 20;

// Menu resource `name` of `module`; nothing, with the last error set, when it is missing or
// malformed.
std::optional<resources::MenuTemplate> menuResource(HINSTANCE module, LPCWSTR name);

// The window class a dialog item names: a predefined class by atom or by name, or a class of
// its own name; nothing for an atom of no predefined class.
std::optional<std::u16string> itemClassName(const resources::NameOrNumber& windowClass);

}  // namespace pelmora::emu::window
