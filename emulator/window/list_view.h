// List views in report mode: columns, rows with sub-items, selection and its mark. The header
// and the rows have the heights of the screen's metrics; the pen selects the row under it, the
// arrow keys the row above or below the mark, and the rows scroll to keep it in view.
#pragma once

#include <mutex>
#include <vector>

#include "platform/controls.h"
#include "window.h"

namespace pelmora::emu::window {

class ListView : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

    // A tap on a row that adds it to the selection instead of replacing it (wParam: row).
    static constexpr UINT kExtendRowMessage = 0x03E3;
    // Scrolls the rows so that row wParam shows, as a person drags the scroll bar.
    static constexpr UINT kScrollToMessage = 0x03E6;

    // The screen rectangle of a row, scrolled into view first; empty for no such row. Lock held.
    RECT rowRect(const Window& window, size_t row);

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
    using Lock = std::unique_lock<std::mutex>;
    struct Call {
        Lock& lock;
        HWND self;
        WPARAM wParam;
        LPARAM lParam;
    };

    // One function for each message, each called with the lock held.
    LRESULT insertColumn(Call call);
    LRESULT deleteColumn(Call call);
    LRESULT setColumnWidth(Call call);
    LRESULT columnWidth(Call call);
    LRESULT insertItem(Call call);
    LRESULT setItemText(Call call);
    LRESULT setItem(Call call);
    LRESULT setItemState(Call call);
    LRESULT itemState(Call call);
    LRESULT itemText(Call call);
    LRESULT item(Call call);
    LRESULT deleteItem(Call call);
    LRESULT deleteAllItems(Call call);
    LRESULT itemCount(Call call);
    LRESULT selectedCount(Call call);
    LRESULT selectionMark(Call call);
    LRESULT setSelectionMark(Call call);
    LRESULT nextItem(Call call);
    LRESULT penDown(Call call);
    LRESULT keyDown(Call call);
    LRESULT extendRow(Call call);
    LRESULT scrollTo(Call call);

    // Changes one row's state and tells the parent; the lock is released around the notice.
    void changeState(Lock& lock, HWND self, size_t row, UINT state, UINT mask);
    LRESULT tapRow(Lock& lock, HWND self, size_t row, bool extend, bool clicked);
    void ensureVisible(const Window& window, size_t row);
    int visibleRows(const Window& window) const;

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    int selectionMark_ = -1;
    size_t topRow_ = 0;
};

}  // namespace pelmora::emu::window
