/*
 * Decides which window user input is meant for. The scope is found by walking the z-order from its
 * topmost end, and the lookups by control id or for a list view then search below that scope. Menu
 * bars and message boxes have their own walks over the same order.
 */
#include "input_targets.h"

#include "list_view.h"
#include "menu_bar.h"
#include "property_sheet.h"

namespace pelmora::emu::window {

namespace {
// Searches depth first: a child's whole subtree comes before its next sibling, so with duplicate
// ids the earlier branch wins. The root's own id is not compared.
std::shared_ptr<Window> findIn(WindowSystem& system, const Window& root, int id) {
    for (HWND child : root.children) {
        auto window = system.windows().find(child);
        if (!window) continue;
        if (window->id == id) return window;
        if (auto inner = findIn(system, *window, id)) return inner;
    }
    return nullptr;
}
}  // namespace

bool usable(WindowSystem& system, const Window& window) {
    for (auto current = system.windows().find(window.handle); current; current = system.windows().find(current->parent)) {
        if (!current->enabled() || !current->visible()) return false;
        // Stops at the first non-child window, so the state of an owner does not count.
        if (!current->isChild()) break;
    }
    return true;
}

std::shared_ptr<Window> inputScope(WindowSystem& system) {
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = system.windows().find(*it);
        if (!window || !window->visible()) continue;
        if (system.messageBoxes().contains(*it) || window->isDialog) return window;
        if (auto sheet = system.sheets().find(*it); sheet != system.sheets().end()) {
            auto& state = *sheet->second;
            // A sheet without an active page ends the search with null; input does not fall
            // through to a dialog beneath it.
            if (state.active < 0) return nullptr;
            return system.windows().find(state.pageWindows[static_cast<size_t>(state.active)]);
        }
    }
    return nullptr;
}

std::shared_ptr<Window> scopeControl(WindowSystem& system, int id) {
    auto root = inputScope(system);
    return root ? findIn(system, *root, id) : nullptr;
}

std::shared_ptr<Window> usableControl(WindowSystem& system, int id) {
    auto found = scopeControl(system, id);
    return found && usable(system, *found) ? found : nullptr;
}

std::shared_ptr<Window> scopeList(WindowSystem& system) {
    auto root = inputScope(system);
    if (!root) return nullptr;
    for (HWND child : root->children)
        if (auto window = system.windows().find(child); window && dynamic_cast<ListView*>(window->control.get()))
            return window;
    return nullptr;
}

std::shared_ptr<Window> topMenuBar(WindowSystem& system) {
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = system.windows().find(*it);
        if (!window || !window->visible() || !dynamic_cast<MenuBar*>(window->control.get())) continue;
        auto owner = system.windows().find(window->owner);
        // Passes over a bar whose owner is disabled, as under a modal dialog, and goes on to the
        // next one down.
        if (!owner || !usable(system, *owner)) continue;
        return window;
    }
    return nullptr;
}

// The pointer refers to the entry inside the system's map, so use it only under the lock and while
// that entry exists.
MessageBoxView* topMessageBox(WindowSystem& system) {
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto box = system.messageBoxes().find(*it);
        if (box != system.messageBoxes().end() && !box->second.answer) return &box->second;
    }
    return nullptr;
}

}  // namespace pelmora::emu::window
