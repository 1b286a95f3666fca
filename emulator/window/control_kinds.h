// What the window system's snapshot calls each kind of window and control ("kind"), in one
// place: the snapshot's writers, its readers and the browser's page (which gets the table with
// the handheld's state) use these names.
#pragma once

#include <string_view>

namespace pelmora::emu::window {

namespace kinds {
inline constexpr const char* button = "button";
inline constexpr const char* defaultButton = "default button";
inline constexpr const char* checkBox = "check box";
inline constexpr const char* staticText = "static";
inline constexpr const char* edit = "edit";
inline constexpr const char* comboBox = "combo box";
inline constexpr const char* comboList = "combo list";
inline constexpr const char* listView = "list view";
inline constexpr const char* menuBar = "menu bar";
inline constexpr const char* messageBox = "message box";
inline constexpr const char* propertySheet = "property sheet";
inline constexpr const char* controlPanel = "control panel";
inline constexpr const char* inputPanel = "input panel";
}  // namespace kinds

// Every kind, by the name code elsewhere (the page's script) knows it by.
struct NamedKind {
    std::string_view key;
    const char* kind;
};
inline constexpr NamedKind controlKinds[] = {
    {"button", kinds::button},         {"defaultButton", kinds::defaultButton},
    {"checkBox", kinds::checkBox},     {"staticText", kinds::staticText},
    {"edit", kinds::edit},             {"comboBox", kinds::comboBox},
    {"comboList", kinds::comboList},   {"listView", kinds::listView},
    {"menuBar", kinds::menuBar},       {"messageBox", kinds::messageBox},
    {"propertySheet", kinds::propertySheet}, {"controlPanel", kinds::controlPanel},
    {"inputPanel", kinds::inputPanel},
};

}  // namespace pelmora::emu::window
