/*
 * Turns the window system's state into JSON. screenSnapshot takes the lock, walks the z-order and
 * has describeWindow describe each window shown, which recurses into visible children. Message
 * boxes appear twice, among the windows and in a list of their own.
 */
#include "snapshot.h"
#include "control_kinds.h"

#include "hit_test.h"
#include "menu_bar.h"
#include "property_sheet.h"
#include "window_lifecycle.h"
#include "window_system.h"

namespace pelmora::emu::window {

namespace {
// A child counts as enabled only if its parents are too, up to and including the first window that
// is not a child. The walk stops there, so a disabled owner does not count.
bool enabledChain(WindowSystem& system, const Window& window) {
    for (auto current = system.windows().find(window.handle); current; current = system.windows().find(current->parent)) {
        if (!current->enabled()) return false;
        if (!current->isChild()) break;
    }
    return true;
}

}  // namespace

// The caller holds the lock, and the recursion relies on that same hold, so nothing here may lock
// the mutex again.
nlohmann::json describeWindow(WindowSystem& system, const Window& window) {
    nlohmann::json out;
    RECT rect = screenRect(window);
    out["handle"] = reinterpret_cast<uintptr_t>(window.handle);
    out["class"] = toUtf8(window.className);
    out["id"] = window.id;
    out["text"] = toUtf8(window.control ? window.control->shownText(window) : window.text);
    out["rect"] = {{"x", rect.left}, {"y", rect.top}, {"width", rect.right - rect.left}, {"height", rect.bottom - rect.top}};
    out["style"] = window.style;
    out["enabled"] = enabledChain(system, window);
    if (system.focus() == window.handle) out["focused"] = true;
    // Runs after the common fields, so a control can add to them or replace them. The box and
    // sheet parts below come later still and win over it.
    if (window.control) window.control->describe(window, out);
    if (auto box = system.messageBoxes().find(window.handle); box != system.messageBoxes().end()) {
        out["kind"] = kinds::messageBox;
        out["caption"] = toUtf8(box->second.caption);
        // Replaces the window's own text, written above, with the message of the box.
        out["text"] = toUtf8(box->second.text);
        out["buttons"] = box->second.buttons;
        out["defaultButton"] = box->second.defaultButton;
    }
    if (auto sheet = system.sheets().find(window.handle); sheet != system.sheets().end()) {
        out["kind"] = kinds::propertySheet;
        auto tabs = nlohmann::json::array();
        for (auto& page : sheet->second->pages) tabs.push_back(toUtf8(page->title));
        out["tabs"] = tabs;
        auto rects = nlohmann::json::array();
        for (auto& rect : sheet->second->tabRects())
            rects.push_back({{"x", rect.left}, {"y", rect.top}, {"width", rect.right - rect.left},
                             {"height", rect.bottom - rect.top}});
        out["tabRects"] = rects;
        // An index into tabs, in page order; it is -1 until a page has been shown.
        out["activeTab"] = sheet->second->active;
        out["flags"] = sheet->second->flags;
    }
    if (window.isDialog) out["dialog"] = true;
    auto children = nlohmann::json::array();
    for (HWND child : window.children)
        if (auto found = system.windows().find(child); found && found->visible())
            children.push_back(describeWindow(system, *found));
    // The key is left out when there are no visible children, so a reader must take its absence as
    // none. A hidden child hides its whole subtree here.
    if (!children.empty()) out["children"] = children;
    return out;
}

nlohmann::json screenSnapshot() {
    auto& system = WindowSystem::current();
    // Held for the whole walk, so the windows, focus and cursor belong to one moment.
    std::lock_guard lock(system.mutex());
    nlohmann::json out;
    out["screen"] = {{"width", system.screen().width()}, {"height", system.screen().height()},
                     {"dpi", system.screen().dpi()}};
    HCURSOR cursor = system.cursor();
    // Any cursor other than these two is reported as "none" too.
    out["cursor"] = cursor == waitCursor() ? "wait" : cursor == arrowCursor() ? "arrow" : "none";
    auto windows = nlohmann::json::array();
    auto boxes = nlohmann::json::array();
    for (HWND handle : system.windows().zOrder()) {
        auto window = system.windows().find(handle);
        if (!window || !shownOnScreen(system, *window)) continue;
        auto described = describeWindow(system, *window);
        // Copied here before the move below empties described.
        if (system.messageBoxes().contains(handle)) boxes.push_back(described);
        windows.push_back(std::move(described));
    }
    out["windows"] = windows;
    out["messageBoxes"] = boxes;
    return out;
}

}  // namespace pelmora::emu::window
