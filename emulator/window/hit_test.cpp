/*
 * Finds the window under a screen point by walking the z-order from its end, where the topmost
 * window stands, and then going down through the children. The small point helpers convert between
 * rectangles, points and lParam.
 */
#include "hit_test.h"

#include "menu_bar.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

// Right and bottom edges are outside, so neighbouring rectangles never share a point: 0 to 10
// holds 9 but not 10.
bool contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

POINT centreOf(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// The casts to short keep the sign: a low word of 0xFFFF gives x = -1, not 65535.
POINT pointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

LPARAM lParamOf(POINT point) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(point.x)), static_cast<WORD>(static_cast<short>(point.y)));
}

bool shownOnScreen(WindowSystem& system, const Window& window) {
    if (!window.visible()) return false;
    if (window.owner && dynamic_cast<const MenuBar*>(window.control.get())) {
        // Climbs from the owner through its parents to the first non-child window; one hidden link
        // hides the bar.
        for (auto owner = system.windows().find(window.owner); owner; owner = system.windows().find(owner->parent)) {
            if (!owner->visible()) return false;
            if (!owner->isChild()) break;
        }
    }
    return true;
}

namespace {
// The first child that accepts the point wins, and its later siblings are not tried. With no such
// child, the window itself is the answer.
std::shared_ptr<Window> deepestAt(WindowSystem& system, std::shared_ptr<Window> window, POINT point) {
    for (HWND handle : window->children) {
        auto child = system.windows().find(handle);
        if (!child || !child->visible() || !child->enabled()) continue;
        const RECT rect = screenRect(*child);
        if (!contains(rect, point)) continue;
        const POINT client{point.x - rect.left, point.y - rect.top};
        if (child->control && child->control->hitTest(*child, client) == HTTRANSPARENT) continue;
        return deepestAt(system, child, point);
    }
    return window;
}
}  // namespace

std::shared_ptr<Window> windowAt(WindowSystem& system, POINT point) {
    const auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = system.windows().find(*it);
        if (!window || !shownOnScreen(system, *window) || !contains(screenRect(*window), point)) continue;
        if (!window->enabled()) return nullptr;
        return deepestAt(system, window, point);
    }
    return nullptr;
}

}  // namespace pelmora::emu::window
