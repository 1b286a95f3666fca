// What the control panel's window shows: its items, each with the icon, name and description
// its applet gave.
#pragma once

#include <string>
#include <vector>

#include "window/window.h"

namespace pelmora::emu::hosts {

struct ShownItem {
    std::u16string name;
    std::u16string description;
    std::vector<std::string> iconSizes;  // "64x64", ...; empty without an icon
};

class ControlPanelView : public window::Control {
public:
    explicit ControlPanelView(std::vector<ShownItem> items) : items_(std::move(items)) {}
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const window::Window& window, nlohmann::json& out) const override;

private:
    std::vector<ShownItem> items_;
};

}  // namespace pelmora::emu::hosts
