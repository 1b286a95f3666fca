// List views in report mode: columns, rows with sub-items, selection and its mark.
#pragma once

#include <vector>

#include "platform/controls.h"
#include "window.h"

namespace pelmora::emu::window {

class ListView : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

    // The message that delivers a user's tap on a row (wParam: row; lParam: 1 to add the row
    // to the selection instead of replacing it).
    static constexpr UINT kTapRowMessage = 0x03E3;

private:
    struct Column {
        std::u16string text;
        int width = 0;
        int format = 0;
    };
    struct Row {
        std::vector<std::u16string> cells;
        UINT state = 0;
        LPARAM data = 0;
    };
    // Changes one row's state and tells the parent; the lock is released around the notice.
    void changeState(std::unique_lock<std::mutex>& lock, HWND self, size_t row, UINT state, UINT mask);
    LRESULT tapRow(std::unique_lock<std::mutex>& lock, HWND self, WPARAM row, bool extend);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    int selectionMark_ = -1;
};

}  // namespace pelmora::emu::window
