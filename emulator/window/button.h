// Push buttons, default push buttons and check boxes.
#pragma once

#include "window.h"

namespace pelmora::emu::window {

class Button : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

private:
    UINT check_ = BST_UNCHECKED;
};

}  // namespace pelmora::emu::window
