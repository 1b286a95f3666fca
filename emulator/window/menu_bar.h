// The Pocket PC menu bar: one soft key for each top-level entry of its menu; a popup entry
// opens its popup menu.
#pragma once

#include <vector>

#include "window.h"

namespace pelmora::emu::window {

class MenuBar : public Control {
public:
    struct SoftKey {
        std::u16string text;
        UINT command = 0;
        HMENU popup = nullptr;
        bool enabled = true;
    };
    MenuBar(HMENU menu, std::vector<SoftKey> keys) : menu_(menu), keys_(std::move(keys)) {}

    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

    // Input, delivered on the bar's thread: wParam the soft key index / the command.
    static constexpr UINT kSoftKeyMessage = 0x03E4;
    static constexpr UINT kCommandMessage = 0x03E5;

    // Lock held for these.
    std::vector<SoftKey>& keys() { return keys_; }
    HMENU menu() const { return menu_; }
    int openPopup() const { return openPopup_; }
    // Whether the command is offered and not grayed, in the bar's own menus.
    bool commandAvailable(UINT command) const;

private:
    HMENU menu_;
    std::vector<SoftKey> keys_;
    int openPopup_ = -1;
};

}  // namespace pelmora::emu::window
