// What the control panel's window shows: its items, each with the icon, name and description
// its applet gave, on the Connections tab of the shell's tabs.
#pragma once

#include <array>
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
    ControlPanelView(std::vector<ShownItem> items, std::array<std::u16string, 3> tabs)
        : items_(std::move(items)), tabs_(std::move(tabs)) {}
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const window::Window& window, nlohmann::json& out) const override;

private:
    std::vector<ShownItem> items_;
    std::array<std::u16string, 3> tabs_;
};

}  // namespace pelmora::emu::hosts
