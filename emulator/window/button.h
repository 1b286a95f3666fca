// Push buttons, default push buttons and check boxes.
#pragma once

#include "window.h"

namespace pelmora::emu::window {

class Button : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

private:
    // BM_CLICK and a tap let go inside: an auto box changes, the parent hears BN_CLICKED.
    LRESULT click(HWND self);
    LRESULT penDown(HWND self);
    LRESULT penUp(HWND self, POINT point);

    UINT check_ = BST_UNCHECKED;
    bool pressed_ = false;
};

}  // namespace pelmora::emu::window
