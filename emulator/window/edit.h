// Single-line edit controls; a password edit keeps its text but shows it masked, one '*' for
// each character, as the device draws it. Typed characters go in at the end, or replace the
// whole text while it is selected (after EM_SETSEL 0, -1, or Tab into the edit).
#pragma once

#include "window.h"

namespace pelmora::emu::window {

class Edit : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;
    std::u16string shownText(const Window& window) const override;

private:
    LRESULT typed(HWND self, char16_t character);

    size_t limit_ = 30000;
    bool allSelected_ = false;
};

}  // namespace pelmora::emu::window
