/*
 * Reports the control panel's window as JSON from the items and tabs it was built with, and leaves
 * its messages to the default procedure.
 */
#include "control_panel_view.h"
#include "window/control_kinds.h"

#include "shell_texts.h"
#include "text/utf.h"

namespace pelmora::emu::hosts {

LRESULT ControlPanelView::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(self, message, wParam, lParam);
}

void ControlPanelView::describe(const window::Window&, nlohmann::json& out) const {
    out["kind"] = window::kinds::controlPanel;
    auto items = nlohmann::json::array();
    for (const auto& item : items_) {
        nlohmann::json entry{{"name", toUtf8(item.name)}, {"description", toUtf8(item.description)}};
        // An item without an icon gets null, not an empty array, so the key is there for every
        // item.
        entry["icon"] = item.iconSizes.empty() ? nlohmann::json() : nlohmann::json(item.iconSizes);
        items.push_back(entry);
    }
    out["items"] = items;
    auto tabs = nlohmann::json::array();
    for (const auto& tab : tabs_) tabs.push_back(toUtf8(tab));
    out["tabs"] = tabs;
    // An index into the tabs above, counted from 0.
    out["activeTab"] = connectionsTab;
}

}  // namespace pelmora::emu::hosts
