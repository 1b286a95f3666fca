// Single-line edit controls; a password edit keeps its text but shows it masked.
#pragma once

#include "window.h"

namespace pelmora::emu::window {

class Edit : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;
    std::u16string shownText(const Window& window) const override;

    // The message that delivers typed text: replaces the text, cut to the limit, and tells the
    // parent with EN_CHANGE.
    static constexpr UINT kTypeMessage = 0x03E1;

private:
    size_t limit_ = 30000;
};

}  // namespace pelmora::emu::window
