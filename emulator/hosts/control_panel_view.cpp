#include "control_panel_view.h"

#include "text/utf.h"

namespace pelmora::emu::hosts {

LRESULT ControlPanelView::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(self, message, wParam, lParam);
}

void ControlPanelView::describe(const window::Window&, nlohmann::json& out) const {
    out["kind"] = "control panel";
    auto items = nlohmann::json::array();
    for (const auto& item : items_) {
        nlohmann::json entry{{"name", toUtf8(item.name)}, {"description", toUtf8(item.description)}};
        entry["icon"] = item.iconSizes.empty() ? nlohmann::json() : nlohmann::json(item.iconSizes);
        items.push_back(entry);
    }
    out["items"] = items;
}

}  // namespace pelmora::emu::hosts
