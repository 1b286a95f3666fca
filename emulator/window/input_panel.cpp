/*
 * Lays out and runs the soft keyboard. One function computes the keys from the panel's size, and
 * hit testing, typing and the description all call it, so they agree on each key's index and
 * rectangle. Pen down stores a key index and takes the capture, and pen up compares against it
 * before sending input. The open panel's handle is kept in the window system, where toggling reads
 * and replaces it under the lock.
 */
#include "input_panel.h"

#include "builtin_classes.h"
#include "control_kinds.h"
#include "control_support.h"
#include "hit_test.h"
#include "message_pump.h"
#include "pen_and_keys.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

namespace {
constexpr int kColumns = 10;
constexpr int kRows = 4;
}  // namespace

WindowClass inputPanelClass() {
    WindowClass windowClass;
    windowClass.name = kInputPanelClass;
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<InputPanel>(); };
    return windowClass;
}

// Builds the rows as cells measured in columns, then turns them into rectangles. The index in the
// returned vector identifies a key elsewhere, so the order must not depend on the size.
std::vector<InputPanel::Key> InputPanel::keys(int width, int height) {
    struct Cell {
        const char16_t* label;
        char16_t typed;
        UINT virtualKey;
        int columns;
    };
    std::vector<std::vector<Cell>> rows(kRows);
    for (char16_t c : std::u16string_view(u"1234567890")) rows[0].push_back({nullptr, c, 0, 1});
    for (char16_t c : std::u16string_view(u"qwertyuiop")) rows[1].push_back({nullptr, c, 0, 1});
    for (char16_t c : std::u16string_view(u"asdfghjkl")) rows[2].push_back({nullptr, c, 0, 1});
    rows[2].push_back({u"\u2190", u'\b', 0, 1});
    for (char16_t c : std::u16string_view(u"zxcvbnm")) rows[3].push_back({nullptr, c, 0, 1});
    // Space spans two columns, so this row also fills ten: seven letters, two for space, one for
    // Enter.
    rows[3].push_back({u"space", u' ', 0, 2});
    rows[3].push_back({u"\u21b5", 0, VK_RETURN, 1});
    std::vector<Key> made;
    for (int row = 0; row < kRows; ++row) {
        int column = 0;
        for (const Cell& cell : rows[static_cast<size_t>(row)]) {
            Key key;
            key.label = cell.label ? std::u16string(cell.label) : std::u16string(1, cell.typed);
            key.typed = cell.typed;
            key.virtualKey = cell.virtualKey;
            // Multiplying before dividing spreads the rounding and makes neighbours share an edge.
            // At width 245, column 1 runs from 24 to 49 and column 2 from 49 to 73, with no gap.
            key.rect = RECT{column * width / kColumns, row * height / kRows, (column + cell.columns) * width / kColumns,
                            (row + 1) * height / kRows};
            column += cell.columns;
            made.push_back(key);
        }
    }
    return made;
}

int InputPanel::keyAt(HWND self, POINT point) const {
    LockedWindow window(self);
    if (!window) return -1;
    const auto laid = keys(window->width(), window->height());
    for (size_t i = 0; i < laid.size(); ++i)
        if (contains(laid[i].rect, point)) return static_cast<int>(i);
    return -1;
}

// A key types when the pen goes down and up on it; the pen is held meanwhile.
LRESULT InputPanel::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            // The key is looked up before the lock is taken here, because keyAt reaches the window
            // through its own LockedWindow.
            const int key = keyAt(self, pointOf(lParam));
            auto& system = WindowSystem::current();
            std::lock_guard lock(system.mutex());
            pressed_ = key;
            // With the capture, the release comes here even when the pen has left the panel.
            if (key >= 0) system.capture() = self;
            return 0;
        }
        case WM_LBUTTONUP: {
            const int key = keyAt(self, pointOf(lParam));
            InputPanel::Key chosen;
            {
                auto& system = WindowSystem::current();
                std::lock_guard lock(system.mutex());
                if (system.capture() == self) system.capture() = nullptr;
                const int pressed = pressed_;
                // Cleared on each release, also one off the key, so an old press can't pair with a
                // later release.
                pressed_ = -1;
                auto window = system.windows().find(self);
                if (pressed < 0 || key != pressed || !window) return 0;
                // Copied out under the lock, because the input calls below run after it is
                // released.
                chosen = keys(window->width(), window->height())[static_cast<size_t>(key)];
            }
            // A zero character marks a key that is sent by its virtual key, as Enter is.
            if (chosen.typed) input::character(chosen.typed);
            else input::key(chosen.virtualKey);
            return 0;
        }
        default: return defaultProcedure(self, message, wParam, lParam);
    }
}

// Key rectangles are moved from client to screen coordinates, and the pressed key appears only
// while one is held.
void InputPanel::describe(const Window& window, nlohmann::json& out) const {
    out["kind"] = kinds::inputPanel;
    const RECT at = screenRect(window);
    auto keysOut = nlohmann::json::array();
    for (const auto& key : keys(window.width(), window.height()))
        keysOut.push_back({{"text", toUtf8(key.label)},
                           {"rect",
                            {{"x", at.left + key.rect.left},
                             {"y", at.top + key.rect.top},
                             {"width", key.rect.right - key.rect.left},
                             {"height", key.rect.bottom - key.rect.top}}}});
    out["keys"] = keysOut;
    if (pressed_ >= 0) out["pressedKey"] = pressed_;
}

// On a screen 320 high with a menu bar of 26 and a panel of 80, the panel runs from 214 to 294.
RECT inputPanelRect(const Screen& screen) {
    const int bottom = screen.height() - screen.menuBarHeight();
    return RECT{0, bottom - screen.inputPanelHeight(), screen.width(), bottom};
}

void toggleInputPanel() {
    auto& system = WindowSystem::current();
    HWND open;
    WindowRequest request;
    {
        std::lock_guard lock(system.mutex());
        // A stored handle whose window no longer exists counts as closed, so the toggle then opens
        // a new panel.
        open = system.windows().find(system.inputPanel()) ? system.inputPanel() : nullptr;
        // Forgotten before the posted destruction runs, so a further toggle does not try to close
        // the same panel again.
        system.inputPanel() = nullptr;
        const RECT rect = inputPanelRect(system.screen());
        request.x = rect.left;
        request.y = rect.top;
        request.width = rect.right - rect.left;
        request.height = rect.bottom - rect.top;
    }
    if (open) {
        // Made by whichever bar opened it: it goes on its own thread.
        postEvent(open, [open] { destroyWindow(open); });
        return;
    }
    request.className = kInputPanelClass;
    request.style = WS_POPUP;
    HWND panel = createWindow(request);
    if (!panel) return;
    {
        // The lock is not held across createWindow; it is taken again just to store the handle,
        // before the panel is shown.
        std::lock_guard lock(system.mutex());
        system.inputPanel() = panel;
    }
    setVisible(panel, true);
}

}  // namespace pelmora::emu::window
