/*
 * Keeps the columns, rows, selection and scroll position of a report list and answers the
 * list-view messages. A table maps each message to a member function, which runs with the system
 * lock held. Pen and key input end in one shared tap routine, which changes row states one at a
 * time and notifies the parent of each change. Every notice releases the lock while the parent
 * runs, so code after a notice must check its row index again. Cells may be fewer than columns; a
 * missing cell reads as empty text.
 */
#include "list_view.h"
#include "control_kinds.h"

#include <unordered_map>

#include "builtin_classes.h"
#include "control_support.h"
#include "hit_test.h"
#include "message_box.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

WindowClass listViewClass() {
    WindowClass windowClass;
    windowClass.name = WC_LISTVIEWW;
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<ListView>(); };
    return windowClass;
}

namespace {
// Call with the lock held; it is held again on return. The parent's handler may send messages back
// to this list, which would deadlock if the lock were kept. References and indexes into rows_ may
// be stale afterwards. Without a parent nothing is sent.
void notify(std::unique_lock<std::mutex>& lock, HWND self, UINT code, int item, UINT newState = 0,
            UINT oldState = 0, UINT changed = 0, LPARAM data = 0) {
    lock.unlock();
    auto place = placeOf(self);
    if (place.parent) {
        NMLISTVIEW notice{};
        notice.hdr.hwndFrom = self;
        notice.hdr.idFrom = static_cast<UINT_PTR>(place.id);
        notice.hdr.code = code;
        notice.iItem = item;
        notice.uNewState = newState;
        notice.uOldState = oldState;
        notice.uChanged = changed;
        notice.lParam = data;
        sendMessage(place.parent, WM_NOTIFY, static_cast<WPARAM>(place.id), reinterpret_cast<LPARAM>(&notice));
    }
    lock.lock();
}

// Capacity counts the terminator: "Monday" into a buffer of 5 gives "Mond" and a zero. A null
// buffer or a capacity of zero or less writes nothing.
void copyOut(const std::u16string& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return;
    size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
}

// Grows the row just far enough: setting cell 3 of a row with one cell adds empty cells 1 and 2
// first. Null text stores an empty string.
void setCell(std::vector<std::u16string>& cells, size_t sub, LPCWSTR text) {
    if (cells.size() <= sub) cells.resize(sub + 1);
    cells[sub] = text ? text : u"";
}

template <class Record>
Record* recordOf(LPARAM lParam) { return reinterpret_cast<Record*>(lParam); }
}  // namespace

LRESULT ListView::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    using Handler = LRESULT (ListView::*)(Call);
    static const std::unordered_map<UINT, Handler> handlers{
        {LVM_INSERTCOLUMNW, &ListView::insertColumn},   {LVM_DELETECOLUMN, &ListView::deleteColumn},
        {LVM_SETCOLUMNWIDTH, &ListView::setColumnWidth}, {LVM_GETCOLUMNWIDTH, &ListView::columnWidth},
        {LVM_INSERTITEMW, &ListView::insertItem},       {LVM_SETITEMTEXTW, &ListView::setItemText},
        {LVM_SETITEMW, &ListView::setItem},             {LVM_SETITEMSTATE, &ListView::setItemState},
        {LVM_GETITEMSTATE, &ListView::itemState},       {LVM_GETITEMTEXTW, &ListView::itemText},
        {LVM_GETITEMW, &ListView::item},                {LVM_DELETEITEM, &ListView::deleteItem},
        {LVM_DELETEALLITEMS, &ListView::deleteAllItems}, {LVM_GETITEMCOUNT, &ListView::itemCount},
        {LVM_GETSELECTEDCOUNT, &ListView::selectedCount}, {LVM_GETSELECTIONMARK, &ListView::selectionMark},
        {LVM_SETSELECTIONMARK, &ListView::setSelectionMark}, {LVM_GETNEXTITEM, &ListView::nextItem},
        {WM_LBUTTONDOWN, &ListView::penDown},           {WM_KEYDOWN, &ListView::keyDown},
        {kExtendRowMessage, &ListView::extendRow},      {kScrollToMessage, &ListView::scrollTo},
    };
    const auto found = handlers.find(message);
    // Messages outside the table go to the default procedure before the lock is taken.
    if (found == handlers.end()) return defaultProcedure(self, message, wParam, lParam);
    std::unique_lock lock(WindowSystem::current().mutex());
    return (this->*found->second)(Call{lock, self, wParam, lParam});
}

LRESULT ListView::insertColumn(Call call) {
    auto info = recordOf<const LVCOLUMNW>(call.lParam);
    if (!info) return -1;
    // An index past the end appends, and the position really used is returned.
    size_t at = std::min(static_cast<size_t>(call.wParam), columns_.size());
    Column column;
    if ((info->mask & LVCF_TEXT) && info->pszText) column.text = info->pszText;
    if (info->mask & LVCF_WIDTH) column.width = info->cx;
    if (info->mask & LVCF_FMT) column.format = info->fmt;
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    // Shifts the sub-item texts right to stay under their columns. A row with no cell at this
    // position needs no change, since its missing cells read as empty. Cell 0 stays the item's own
    // text, even when a column goes in at 0.
    for (auto& row : rows_)
        if (at > 0 && row.cells.size() > at) row.cells.insert(row.cells.begin() + static_cast<std::ptrdiff_t>(at), u"");
    return static_cast<LRESULT>(at);
}

LRESULT ListView::deleteColumn(Call call) {
    if (call.wParam >= columns_.size()) return FALSE;
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(call.wParam));
    return TRUE;
}

LRESULT ListView::setColumnWidth(Call call) {
    if (call.wParam >= columns_.size()) return FALSE;
    // The width is the low word read as a signed number, so a negative value keeps its sign.
    columns_[call.wParam].width = static_cast<short>(LOWORD(call.lParam));
    return TRUE;
}

LRESULT ListView::columnWidth(Call call) {
    return call.wParam < columns_.size() ? columns_[call.wParam].width : 0;
}

// Only a whole item can be inserted, so a non-zero sub-item is refused. An index past the end
// appends. The initial state is stored directly, without a state-change notice; the parent gets
// just the insert notice.
LRESULT ListView::insertItem(Call call) {
    auto item = recordOf<const LVITEMW>(call.lParam);
    if (!item || item->iItem < 0 || item->iSubItem != 0) return -1;
    size_t at = std::min(static_cast<size_t>(item->iItem), rows_.size());
    Row row;
    row.cells.push_back((item->mask & LVIF_TEXT) && item->pszText ? item->pszText : u"");
    if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
    if (item->mask & LVIF_PARAM) row.data = item->lParam;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    // Keeps the mark on the same row: with the mark at 2, inserting at 1 moves it to 3. A mark of
    // -1 stays, as it is below any position.
    if (selectionMark_ >= static_cast<int>(at)) ++selectionMark_;
    notify(call.lock, call.self, LVN_INSERTITEM, static_cast<int>(at));
    return static_cast<LRESULT>(at);
}

LRESULT ListView::setItemText(Call call) {
    auto item = recordOf<const LVITEMW>(call.lParam);
    if (!item || call.wParam >= rows_.size() || item->iSubItem < 0) return FALSE;
    size_t sub = static_cast<size_t>(item->iSubItem);
    // Sub-item 0 is accepted even when the list has no columns; higher ones need an existing
    // column.
    if (sub > 0 && sub >= columns_.size()) return FALSE;
    setCell(rows_[call.wParam].cells, sub, item->pszText);
    return TRUE;
}

LRESULT ListView::setItem(Call call) {
    auto item = recordOf<const LVITEMW>(call.lParam);
    if (!item || item->iItem < 0 || static_cast<size_t>(item->iItem) >= rows_.size()) return FALSE;
    auto index = static_cast<size_t>(item->iItem);
    if (item->mask & LVIF_TEXT) setCell(rows_[index].cells, static_cast<size_t>(std::max(item->iSubItem, 0)), item->pszText);
    if (item->mask & LVIF_PARAM) rows_[index].data = item->lParam;
    // State comes last because changeState may release the lock, after which index may name
    // another row or none.
    if (item->mask & LVIF_STATE) changeState(call.lock, call.self, index, item->state, item->stateMask);
    return TRUE;
}

LRESULT ListView::setItemState(Call call) {
    auto item = recordOf<const LVITEMW>(call.lParam);
    if (!item) return FALSE;
    // Index -1 applies the change to every row. The size is read again on each round, since a
    // notice may change the number of rows.
    if (static_cast<int>(call.wParam) == -1) {
        for (size_t i = 0; i < rows_.size(); ++i) changeState(call.lock, call.self, i, item->state, item->stateMask);
        return TRUE;
    }
    if (call.wParam >= rows_.size()) return FALSE;
    auto window = WindowSystem::current().windows().find(call.self);
    const bool singleSelection = window && (window->style & LVS_SINGLESEL);
    // In a single-selection list the other rows are deselected first, but only when this call
    // really selects: the bit must be set in both state and mask. The selection mark is left
    // alone.
    if (singleSelection && (item->stateMask & item->state & LVIS_SELECTED))
        for (size_t i = 0; i < rows_.size(); ++i)
            if (i != call.wParam) changeState(call.lock, call.self, i, 0, LVIS_SELECTED);
    changeState(call.lock, call.self, call.wParam, item->state, item->stateMask);
    return TRUE;
}

LRESULT ListView::itemState(Call call) {
    return call.wParam < rows_.size() ? rows_[call.wParam].state & static_cast<UINT>(call.lParam) : 0;
}

LRESULT ListView::itemText(Call call) {
    auto item = recordOf<LVITEMW>(call.lParam);
    if (!item || call.wParam >= rows_.size() || item->iSubItem < 0) return 0;
    auto& cells = rows_[call.wParam].cells;
    size_t sub = static_cast<size_t>(item->iSubItem);
    // Takes a copy of the text, so a cell the row does not have can stand as an empty string.
    std::u16string text = sub < cells.size() ? cells[sub] : u"";
    copyOut(text, item->pszText, item->cchTextMax);
    // Returns the length without the terminator, after cutting: "Monday" with a capacity of 5
    // gives 4.
    return item->cchTextMax > 0
               ? static_cast<LRESULT>(std::min<size_t>(text.size(), static_cast<size_t>(item->cchTextMax - 1)))
               : 0;
}

// Fills in just the fields named by the caller's mask. Text goes into the caller's own buffer, and
// the state is limited to the bits in stateMask.
LRESULT ListView::item(Call call) {
    auto item = recordOf<LVITEMW>(call.lParam);
    if (!item || item->iItem < 0 || static_cast<size_t>(item->iItem) >= rows_.size()) return FALSE;
    auto& row = rows_[static_cast<size_t>(item->iItem)];
    if (item->mask & LVIF_TEXT) {
        size_t sub = static_cast<size_t>(std::max(item->iSubItem, 0));
        copyOut(sub < row.cells.size() ? row.cells[sub] : u"", item->pszText, item->cchTextMax);
    }
    if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
    if (item->mask & LVIF_PARAM) item->lParam = row.data;
    return TRUE;
}

LRESULT ListView::deleteItem(Call call) {
    if (call.wParam >= rows_.size()) return FALSE;
    // Saved before the erase, because the notice goes out when the row is already gone and still
    // has to carry its data.
    LPARAM data = rows_[call.wParam].data;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(call.wParam));
    // Deleting the marked row clears the mark; deleting one above it moves the mark up, so a mark
    // of 4 becomes 3 when row 2 goes.
    if (selectionMark_ == static_cast<int>(call.wParam)) selectionMark_ = -1;
    else if (selectionMark_ > static_cast<int>(call.wParam)) --selectionMark_;
    // Keeps the top row inside the list: with 10 rows and the top at 9, a deletion leaves 9 rows
    // and the top at 8. A top row above 0 means there were at least two rows, so the subtraction
    // can't wrap.
    if (topRow_ > 0 && topRow_ >= rows_.size()) topRow_ = rows_.size() - 1;
    notify(call.lock, call.self, LVN_DELETEITEM, static_cast<int>(call.wParam), 0, 0, 0, data);
    return TRUE;
}

LRESULT ListView::deleteAllItems(Call call) {
    rows_.clear();
    selectionMark_ = -1;
    topRow_ = 0;
    // One notice with item -1 stands for the whole list; there is none for each row.
    notify(call.lock, call.self, LVN_DELETEALLITEMS, -1);
    return TRUE;
}

LRESULT ListView::itemCount(Call) { return static_cast<LRESULT>(rows_.size()); }

LRESULT ListView::selectedCount(Call) {
    LRESULT count = 0;
    for (auto& row : rows_) count += (row.state & LVIS_SELECTED) ? 1 : 0;
    return count;
}

LRESULT ListView::selectionMark(Call) { return selectionMark_; }

// A row outside the list clears the mark to -1. The return value is the mark before the change,
// and no row's state changes.
LRESULT ListView::setSelectionMark(Call call) {
    int previous = selectionMark_;
    int wanted = static_cast<int>(call.lParam);
    selectionMark_ = wanted >= 0 && static_cast<size_t>(wanted) < rows_.size() ? wanted : -1;
    return previous;
}

// The search starts after the given row, or at row 0 for -1, and does not wrap round. A row must
// have all the wanted bits; with none wanted, the next row matches.
LRESULT ListView::nextItem(Call call) {
    UINT wanted = LOWORD(call.lParam);
    for (size_t i = static_cast<int>(call.wParam) == -1 ? 0 : call.wParam + 1; i < rows_.size(); ++i)
        if ((rows_[i].state & wanted) == wanted) return static_cast<LRESULT>(i);
    return -1;
}

// The pen selects the row under it; below the last row it selects nothing.
LRESULT ListView::penDown(Call call) {
    auto& system = WindowSystem::current();
    auto window = system.windows().find(call.self);
    if (!window || !window->enabled()) return 0;
    // The focus moves here even when the tap then lands on the header or below the rows.
    system.focus() = call.self;
    const POINT point = pointOf(call.lParam);
    const int header = columns_.empty() ? 0 : system.screen().listHeaderHeight();
    // Needed before the division below: a point 5 above the rows would give -5 / 16 = 0 and select
    // the top row.
    if (point.y < header) return 0;
    // With a header of 20, rows of 16 and the top row at 5, y = 60 gives (60 - 20) / 16 = 2, so
    // row 7.
    const size_t row = topRow_ + static_cast<size_t>((point.y - header) / system.screen().listRowHeight());
    if (row >= rows_.size()) return 0;
    return tapRow(call.lock, call.self, row, false, true);
}

LRESULT ListView::keyDown(Call call) {
    if (call.wParam != VK_UP && call.wParam != VK_DOWN) return 0;
    if (rows_.empty()) return 0;
    // Without a mark, either arrow goes to row 0. Otherwise the row stops at the first and last
    // rows instead of wrapping.
    size_t row = 0;
    if (selectionMark_ >= 0) {
        const auto mark = static_cast<size_t>(selectionMark_);
        row = call.wParam == VK_UP ? (mark == 0 ? 0 : mark - 1) : std::min(mark + 1, rows_.size() - 1);
    }
    // Scrolls before the tap, while the lock has been held throughout and the row is known to
    // exist. The tap itself is sent without a click notice.
    if (auto window = WindowSystem::current().windows().find(call.self)) ensureVisible(*window, row);
    return tapRow(call.lock, call.self, row, false, false);
}

LRESULT ListView::extendRow(Call call) {
    auto window = WindowSystem::current().windows().find(call.self);
    if (!window || !window->enabled()) return FALSE;
    return tapRow(call.lock, call.self, call.wParam, true, true);
}

LRESULT ListView::scrollTo(Call call) {
    auto window = WindowSystem::current().windows().find(call.self);
    if (!window || call.wParam >= rows_.size()) return FALSE;
    ensureVisible(*window, call.wParam);
    return TRUE;
}

// Only the bits in mask change: an old state of 3 with state 0 and mask 2 becomes 1. When nothing
// changes the parent hears nothing and the lock stays held. An index made stale by an earlier
// notice is ignored.
void ListView::changeState(Lock& lock, HWND self, size_t row, UINT state, UINT mask) {
    if (row >= rows_.size()) return;
    UINT old = rows_[row].state;
    UINT now = (old & ~mask) | (state & mask);
    if (now == old) return;
    rows_[row].state = now;
    notify(lock, self, LVN_ITEMCHANGED, static_cast<int>(row), now, old, LVIF_STATE,
           row < rows_.size() ? rows_[row].data : 0);
}

// Clears the other rows before selecting this one, so the parent hears of deselections first. When
// extending, the others lose just the focus bit and stay selected.
LRESULT ListView::tapRow(Lock& lock, HWND self, size_t row, bool extend, bool clicked) {
    if (row >= rows_.size()) return FALSE;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i == row) continue;
        changeState(lock, self, i, 0, extend ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED);
    }
    changeState(lock, self, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Checked again because the parent may have deleted rows during the notices above.
    if (row < rows_.size()) selectionMark_ = static_cast<int>(row);
    if (clicked) notify(lock, self, NM_CLICK, static_cast<int>(row));
    return TRUE;
}

// Counts whole rows only: height 180, header 20 and rows of 16 give 10. The minimum of 1 keeps a
// very low list scrollable.
int ListView::visibleRows(const Window& window) const {
    auto& screen = WindowSystem::current().screen();
    const int header = columns_.empty() ? 0 : screen.listHeaderHeight();
    return std::max(1, (window.height() - header) / screen.listRowHeight());
}

// Scrolls by the least amount. With 10 rows shown from row 0, asking for row 12 sets the top to 3,
// so rows 3 to 12 show; a row already in view moves nothing.
void ListView::ensureVisible(const Window& window, size_t row) {
    const auto shown = static_cast<size_t>(visibleRows(window));
    if (row < topRow_) topRow_ = row;
    else if (row >= topRow_ + shown) topRow_ = row + 1 - shown;
}

// Asking for the rectangle can change the scroll position. Scrolling first also ensures that row -
// topRow_ is not negative. The bottom is cut at the list's edge, for a row that fits only in part.
RECT ListView::rowRect(const Window& window, size_t row) {
    if (row >= rows_.size()) return {};
    ensureVisible(window, row);
    auto& screen = WindowSystem::current().screen();
    const RECT list = screenRect(window);
    const int header = columns_.empty() ? 0 : screen.listHeaderHeight();
    const int top = list.top + header + static_cast<int>(row - topRow_) * screen.listRowHeight();
    return RECT{list.left, top, list.right, std::min<LONG>(list.bottom, top + screen.listRowHeight())};
}

void ListView::describe(const Window&, nlohmann::json& out) const {
    auto& screen = WindowSystem::current().screen();
    out["kind"] = kinds::listView;
    auto columns = nlohmann::json::array();
    for (auto& column : columns_) columns.push_back({{"text", toUtf8(column.text)}, {"width", column.width}});
    out["columns"] = columns;
    auto rows = nlohmann::json::array();
    for (auto& row : rows_) {
        auto cells = nlohmann::json::array();
        // Every row gets as many cells as there are columns, padded with empty text, and at least
        // one, so the item text shows even in a list without columns.
        for (size_t i = 0; i < std::max<size_t>(columns_.size(), 1); ++i)
            cells.push_back(i < row.cells.size() ? toUtf8(row.cells[i]) : "");
        rows.push_back({{"cells", cells}, {"selected", (row.state & LVIS_SELECTED) != 0}});
    }
    out["rows"] = rows;
    out["selectionMark"] = selectionMark_;
    out["topRow"] = topRow_;
    out["headerHeight"] = columns_.empty() ? 0 : screen.listHeaderHeight();
    out["rowHeight"] = screen.listRowHeight();
}

}  // namespace pelmora::emu::window
