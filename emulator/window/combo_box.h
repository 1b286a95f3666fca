// Drop-down list combo boxes, sorted when the style asks for it.
#pragma once

#include <vector>

#include "window.h"

namespace pelmora::emu::window {

class ComboBox : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;
    std::u16string shownText(const Window& window) const override;

    // The message that delivers a user's choice (wParam: index): selects it and tells the
    // parent with CBN_SELCHANGE.
    static constexpr UINT kChooseMessage = 0x03E2;
    // Lock held.
    int indexOf(const std::u16string& text) const;

private:
    struct Entry {
        std::u16string text;
        LPARAM data = 0;
    };
    std::vector<Entry> entries_;
    int selection_ = CB_ERR;
};

}  // namespace pelmora::emu::window
