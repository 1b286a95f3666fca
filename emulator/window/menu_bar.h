// The Pocket PC menu bar: one soft key for each top-level entry of its menu; a popup entry
// opens its popup menu.
#pragma once

#include <mutex>
#include <optional>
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


    // Lock held for these.
    // Where the parts of a bar at `bar` (screen) lie: the two soft keys with the input-panel
    // button between them, and the open popup's entries above the bar at its key's side.
    // A popup entry that holds a popup of its own opens it beside itself.
    struct PopupEntry {
        RECT rect;
        UINT command = 0;
        bool enabled = false;
        bool separator = false;
        size_t level = 0;  // 0 for the soft key's popup, 1 for a popup opened from it, ...
        size_t index = 0;  // in its menu
        bool opensMenu = false;
    };
    RECT keyRect(const RECT& bar, size_t index) const;
    // The input-panel button between the two keys: it opens and closes the soft keyboard.
    RECT inputPanelButtonRect(const RECT& bar) const;
    // Every entry of the open popups, the soft key's first.
    std::vector<PopupEntry> popupEntries(const RECT& bar) const;
    // Where a person taps next to reach the command in the open popups: its own entry, else
    // the entry whose popup holds it. Nothing when no open popup leads to it.
    std::optional<RECT> nextTapFor(const RECT& bar, UINT command) const;
    std::vector<SoftKey>& keys() { return keys_; }
    HMENU menu() const { return menu_; }
    int openPopup() const { return openPopup_; }
    // Whether the command is offered and not grayed, in the bar's own menus.
    bool commandAvailable(UINT command) const;

private:
    LRESULT penDown(HWND self, POINT point);
    LRESULT penUp(HWND self, POINT point);
    // A soft key let go, or a command: the parent hears WM_COMMAND. Lock held on entry.
    LRESULT pressKey(std::unique_lock<std::mutex>& lock, HWND self, size_t index);
    LRESULT sendCommand(std::unique_lock<std::mutex>& lock, HWND self, UINT command);
    int keyAt(const RECT& bar, POINT point) const;
    void closePopups();

    HMENU menu_;
    std::vector<SoftKey> keys_;
    int openPopup_ = -1;
    HWND self_ = nullptr;
    static constexpr int kInputPanelButton = 2;  // pressedKey_ for the input-panel button
    int pressedKey_ = -1;
    int pressedEntry_ = -1;
    std::vector<size_t> openPath_;  // the entries whose popups are open, one for each level
};

}  // namespace pelmora::emu::window
