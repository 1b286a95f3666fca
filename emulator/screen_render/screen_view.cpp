#include "screen_view.h"
#include "window/control_kinds.h"

#include "window/snapshot.h"

namespace pelmora::emu::screen_render {

namespace {

constexpr char mask = '*';

// Characters of UTF-8 text: the bytes that do not continue a sequence.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++count;
    return count;
}

void maskPasswords(nlohmann::json& window) {
    if (window.value("password", false) && window.contains("text") && window["text"].is_string())
        window["text"] = std::string(characters(window["text"].get<std::string>()), mask);
    if (window.contains("children"))
        for (auto& child : window["children"]) maskPasswords(child);
}

bool isMenuBar(const nlohmann::json& window) { return window.value("kind", "") == window::kinds::menuBar; }

bool isWindowInFront(const nlohmann::json& window) {
    return !isMenuBar(window) && window.value("kind", "") != window::kinds::messageBox;
}

// The window the navigation bar is for: the topmost one of the screen that is not a menu bar
// or a message box.
const nlohmann::json* foreground(const nlohmann::json& windows) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (isWindowInFront(*it)) return &*it;
    return nullptr;
}

// Its title: its text, else that of the nearest window below it that has one (a sheet without
// a caption shows the title of the screen it was opened from).
std::string title(const nlohmann::json& windows) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (isWindowInFront(*it) && !it->value("text", "").empty()) return it->value("text", "");
    return {};
}

}  // namespace

nlohmann::json screenView(nlohmann::json snapshot) {
    if (!snapshot.contains("windows") || !snapshot["windows"].is_array()) snapshot["windows"] = nlohmann::json::array();
    for (auto& window : snapshot["windows"]) maskPasswords(window);
    if (snapshot.contains("messageBoxes"))
        for (auto& box : snapshot["messageBoxes"]) maskPasswords(box);
    nlohmann::json navigation{{"title", ""}, {"ok", false}};
    if (const auto* top = foreground(snapshot["windows"])) {
        navigation["title"] = title(snapshot["windows"]);
        navigation["handle"] = top->value("handle", 0);
        // Property sheets and dialogs close with ok, as the device shows them.
        navigation["ok"] = top->value("kind", "") == window::kinds::propertySheet || top->value("dialog", false);
    }
    snapshot["navigation"] = navigation;
    return snapshot;
}

nlohmann::json currentScreenView() { return screenView(window::screenSnapshot()); }

}  // namespace pelmora::emu::screen_render
