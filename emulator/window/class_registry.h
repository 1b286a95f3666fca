// Window classes: the built-in control classes and those the programs register.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "resources/resource_name.h"
#include "text/case_folding.h"
#include "window.h"

namespace pelmora::emu::window {

struct WindowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HBRUSH background = nullptr;
    ATOM atom = 0;
    // Built-in classes make the state of their control for each new window.
    std::function<std::unique_ptr<Control>()> makeControl;
};

class ClassRegistry {
public:
    ClassRegistry();
    // 0 when a class of that name already exists.
    ATOM add(WindowClass windowClass);
    bool remove(const std::u16string& name);
    std::optional<WindowClass> find(const std::u16string& name) const;
    std::optional<WindowClass> findAtom(ATOM atom) const;

private:
    std::map<std::u16string, WindowClass> classes_;  // by upper-case name
    ATOM nextAtom_ = 0xC000;
};

}  // namespace pelmora::emu::window
