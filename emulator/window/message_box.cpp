/*
 * Lays out a message box's buttons, turns taps and keys into an answer, and offers two presenters
 * that print the box to standard output. The buttons and the answer live in the system's message
 * box table under the window's handle, while the window object keeps only which button is pressed.
 * handle works out the chosen button under the lock, and answerBox then stores it and wakes the
 * owner. Drawing positions reported by describe and hit tests share messageBoxButtonRects.
 */
#include "message_box.h"

#include <algorithm>
#include <iostream>

#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "dialog_manager.h"
#include "hit_test.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

// The order is the order on screen from left to right, and the default button is picked by its
// position here. An unknown type gives an empty list.
std::vector<int> messageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK: return {IDOK};
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {};
    }
}

int messageBoxDefault(UINT type) {
    auto buttons = messageBoxButtons(type);
    if (buttons.empty()) return 0;
    // The default button bits become a zero-based index: MB_DEFBUTTON2 is 0x100 and gives 1, which
    // is IDNO for MB_YESNO. MB_DEFBUTTON3 gives 2, past the end of that list, so the first button,
    // IDYES, is used.
    size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

std::vector<RECT> messageBoxButtonRects(const RECT& box, size_t count) {
    auto& screen = WindowSystem::current().screen();
    const int width = screen.messageButtonWidth(), height = screen.messageButtonHeight(), gap = screen.margin();
    const int total = static_cast<int>(count) * width + static_cast<int>(count > 0 ? count - 1 : 0) * gap;
    // Centers the row of buttons. In a box from 0 to 200, two 60 wide buttons with a gap of 10
    // total 130, so they start at 35 and 105.
    int left = box.left + (box.right - box.left - total) / 2;
    const int top = box.bottom - screen.margin() - height;
    std::vector<RECT> rects;
    for (size_t i = 0; i < count; ++i, left += width + gap) rects.push_back(RECT{left, top, left + width, top + height});
    return rects;
}

namespace {
void answerBox(HWND self, int button) {
    auto& system = WindowSystem::current();
    std::lock_guard lock(system.mutex());
    auto box = system.messageBoxes().find(self);
    // The first answer stands; a later one, or one for a box no longer in the table, is dropped.
    if (box == system.messageBoxes().end() || box->second.answer) return;
    if (std::find(box->second.buttons.begin(), box->second.buttons.end(), button) == box->second.buttons.end()) return;
    box->second.answer = button;
    if (auto window = system.windows().find(self)) wakeOwner(*window);
}
}  // namespace

LRESULT MessageBoxWindow::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONUP && message != WM_KEYDOWN)
        return defaultProcedure(self, message, wParam, lParam);
    // Zero means that nothing was chosen, which works because the button ids are not zero.
    int button = 0;
    {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        auto window = system.windows().find(self);
        auto box = system.messageBoxes().find(self);
        if (!window || box == system.messageBoxes().end()) return 0;
        const auto& buttons = box->second.buttons;
        if (message == WM_KEYDOWN) {
            // Return takes the default button. Escape takes Cancel if the box has it, or OK if
            // that is the sole button; a Yes and No box ignores it.
            if (wParam == VK_RETURN) button = box->second.defaultButton;
            else if (wParam == VK_ESCAPE)
                button = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end() ? IDCANCEL
                         : buttons == std::vector<int>{IDOK}                                    ? IDOK
                                                                                                : 0;
        } else {
            const RECT rect = screenRect(*window);
            const POINT client = pointOf(lParam);
            const POINT at{rect.left + client.x, rect.top + client.y};
            const auto rects = messageBoxButtonRects(rect, buttons.size());
            int under = -1;
            for (size_t i = 0; i < rects.size(); ++i)
                if (contains(rects[i], at)) under = static_cast<int>(i);
            if (message == WM_LBUTTONDOWN) {
                pressed_ = under;
                // The capture brings the pen up here even if the pen leaves the box, so pressed_
                // is cleared.
                system.capture() = under >= 0 ? self : nullptr;
            } else {
                if (system.capture() == self) system.capture() = nullptr;
                // A button counts only when the pen goes down and up on the same one.
                if (under >= 0 && under == pressed_) button = buttons[static_cast<size_t>(under)];
                pressed_ = -1;
            }
        }
    }
    // answerBox locks the same mutex, so it is called after the scope above has released it.
    if (button) answerBox(self, button);
    return 0;
}

void MessageBoxWindow::describe(const Window& window, nlohmann::json& out) const {
    auto& system = WindowSystem::current();
    auto box = system.messageBoxes().find(window.handle);
    if (box == system.messageBoxes().end()) return;
    auto rects = nlohmann::json::array();
    for (auto& rect : messageBoxButtonRects(screenRect(window), box->second.buttons.size()))
        rects.push_back({{"x", rect.left}, {"y", rect.top}, {"width", rect.right - rect.left},
                         {"height", rect.bottom - rect.top}});
    out["buttonRects"] = rects;
}

// Answers at once with the default button, so nobody has to tap.
std::optional<int> ConsoleMessageBoxPresenter::present(const MessageBoxView& box) {
    std::cout << "[" << toUtf8(box.caption) << "] " << toUtf8(box.text) << std::endl;
    return box.defaultButton;
}

// Prints the same line but gives no answer, leaving the choice open.
std::optional<int> ScriptMessageBoxPresenter::present(const MessageBoxView& box) {
    std::cout << "[" << toUtf8(box.caption) << "] " << toUtf8(box.text) << std::endl;
    return std::nullopt;
}

}  // namespace pelmora::emu::window
