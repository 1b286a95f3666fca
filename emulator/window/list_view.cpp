#include "list_view.h"

#include "builtin_classes.h"
#include "control_support.h"
#include "message_box.h"
#include "message_pump.h"

namespace pelmora::emu::window {

WindowClass listViewClass() {
    WindowClass windowClass;
    windowClass.name = WC_LISTVIEWW;
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<ListView>(); };
    return windowClass;
}

namespace {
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

void copyOut(const std::u16string& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return;
    size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
}
}  // namespace

void ListView::changeState(std::unique_lock<std::mutex>& lock, HWND self, size_t row, UINT state, UINT mask) {
    if (row >= rows_.size()) return;
    UINT old = rows_[row].state;
    UINT now = (old & ~mask) | (state & mask);
    if (now == old) return;
    rows_[row].state = now;
    notify(lock, self, LVN_ITEMCHANGED, static_cast<int>(row), now, old, LVIF_STATE,
           row < rows_.size() ? rows_[row].data : 0);
}

LRESULT ListView::tapRow(std::unique_lock<std::mutex>& lock, HWND self, WPARAM row, bool extend) {
    if (row >= rows_.size()) return FALSE;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i == row) continue;
        changeState(lock, self, i, 0, extend ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED);
    }
    changeState(lock, self, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (row < rows_.size()) selectionMark_ = static_cast<int>(row);
    notify(lock, self, NM_CLICK, static_cast<int>(row));
    return TRUE;
}

LRESULT ListView::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& system = WindowSystem::current();
    auto place = placeOf(self);
    std::unique_lock lock(system.mutex());
    switch (message) {
        case LVM_INSERTCOLUMNW: {
            auto info = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!info) return -1;
            size_t at = std::min(static_cast<size_t>(wParam), columns_.size());
            Column column;
            if ((info->mask & LVCF_TEXT) && info->pszText) column.text = info->pszText;
            if (info->mask & LVCF_WIDTH) column.width = info->cx;
            if (info->mask & LVCF_FMT) column.format = info->fmt;
            columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
            for (auto& row : rows_)
                if (at > 0 && row.cells.size() > at) row.cells.insert(row.cells.begin() + static_cast<std::ptrdiff_t>(at), u"");
            return static_cast<LRESULT>(at);
        }
        case LVM_DELETECOLUMN:
            if (wParam >= columns_.size()) return FALSE;
            columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(wParam));
            return TRUE;
        case LVM_SETCOLUMNWIDTH:
            if (wParam >= columns_.size()) return FALSE;
            columns_[wParam].width = static_cast<short>(LOWORD(lParam));
            return TRUE;
        case LVM_GETCOLUMNWIDTH: return wParam < columns_.size() ? columns_[wParam].width : 0;
        case LVM_INSERTITEMW: {
            auto item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item || item->iItem < 0 || item->iSubItem != 0) return -1;
            size_t at = std::min(static_cast<size_t>(item->iItem), rows_.size());
            Row row;
            row.cells.push_back((item->mask & LVIF_TEXT) && item->pszText ? item->pszText : u"");
            if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
            if (item->mask & LVIF_PARAM) row.data = item->lParam;
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
            if (selectionMark_ >= static_cast<int>(at)) ++selectionMark_;
            notify(lock, self, LVN_INSERTITEM, static_cast<int>(at));
            return static_cast<LRESULT>(at);
        }
        case LVM_SETITEMTEXTW: {
            auto item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item || wParam >= rows_.size() || item->iSubItem < 0) return FALSE;
            size_t sub = static_cast<size_t>(item->iSubItem);
            if (sub > 0 && sub >= columns_.size()) return FALSE;
            auto& cells = rows_[wParam].cells;
            if (cells.size() <= sub) cells.resize(sub + 1);
            cells[sub] = item->pszText ? item->pszText : u"";
            return TRUE;
        }
        case LVM_SETITEMW: {
            auto item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item || item->iItem < 0 || static_cast<size_t>(item->iItem) >= rows_.size()) return FALSE;
            auto index = static_cast<size_t>(item->iItem);
            if (item->mask & LVIF_TEXT) {
                size_t sub = static_cast<size_t>(std::max(item->iSubItem, 0));
                auto& cells = rows_[index].cells;
                if (cells.size() <= sub) cells.resize(sub + 1);
                cells[sub] = item->pszText ? item->pszText : u"";
            }
            if (item->mask & LVIF_PARAM) rows_[index].data = item->lParam;
            if (item->mask & LVIF_STATE) changeState(lock, self, index, item->state, item->stateMask);
            return TRUE;
        }
        case LVM_SETITEMSTATE: {
            auto item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item) return FALSE;
            bool singleSelection = (place.style & LVS_SINGLESEL) != 0;
            if (static_cast<int>(wParam) == -1) {
                for (size_t i = 0; i < rows_.size(); ++i) changeState(lock, self, i, item->state, item->stateMask);
                return TRUE;
            }
            if (wParam >= rows_.size()) return FALSE;
            if (singleSelection && (item->stateMask & item->state & LVIS_SELECTED))
                for (size_t i = 0; i < rows_.size(); ++i)
                    if (i != wParam) changeState(lock, self, i, 0, LVIS_SELECTED);
            changeState(lock, self, wParam, item->state, item->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE: return wParam < rows_.size() ? rows_[wParam].state & static_cast<UINT>(lParam) : 0;
        case LVM_GETITEMTEXTW: {
            auto item = reinterpret_cast<LVITEMW*>(lParam);
            if (!item || wParam >= rows_.size() || item->iSubItem < 0) return 0;
            auto& cells = rows_[wParam].cells;
            size_t sub = static_cast<size_t>(item->iSubItem);
            std::u16string text = sub < cells.size() ? cells[sub] : u"";
            copyOut(text, item->pszText, item->cchTextMax);
            return item->cchTextMax > 0 ? static_cast<LRESULT>(std::min<size_t>(text.size(), static_cast<size_t>(item->cchTextMax - 1))) : 0;
        }
        case LVM_GETITEMW: {
            auto item = reinterpret_cast<LVITEMW*>(lParam);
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
        case LVM_DELETEITEM: {
            if (wParam >= rows_.size()) return FALSE;
            LPARAM data = rows_[wParam].data;
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(wParam));
            if (selectionMark_ == static_cast<int>(wParam)) selectionMark_ = -1;
            else if (selectionMark_ > static_cast<int>(wParam)) --selectionMark_;
            notify(lock, self, LVN_DELETEITEM, static_cast<int>(wParam), 0, 0, 0, data);
            return TRUE;
        }
        case LVM_DELETEALLITEMS:
            rows_.clear();
            selectionMark_ = -1;
            notify(lock, self, LVN_DELETEALLITEMS, -1);
            return TRUE;
        case LVM_GETITEMCOUNT: return static_cast<LRESULT>(rows_.size());
        case LVM_GETSELECTEDCOUNT: {
            LRESULT count = 0;
            for (auto& row : rows_) count += (row.state & LVIS_SELECTED) ? 1 : 0;
            return count;
        }
        case LVM_GETSELECTIONMARK: return selectionMark_;
        case LVM_SETSELECTIONMARK: {
            int previous = selectionMark_;
            int wanted = static_cast<int>(lParam);
            selectionMark_ = wanted >= 0 && static_cast<size_t>(wanted) < rows_.size() ? wanted : -1;
            return previous;
        }
        case LVM_GETNEXTITEM: {
            UINT wanted = LOWORD(lParam);
            for (size_t i = static_cast<int>(wParam) == -1 ? 0 : wParam + 1; i < rows_.size(); ++i)
                if ((rows_[i].state & wanted) == wanted) return static_cast<LRESULT>(i);
            return -1;
        }
        case kTapRowMessage:
            if (!place.enabled) return FALSE;
            return tapRow(lock, self, wParam, lParam == 1);
        default:
            lock.unlock();
            return defaultProcedure(self, message, wParam, lParam);
    }
}

void ListView::describe(const Window&, nlohmann::json& out) const {
    out["kind"] = "list view";
    auto columns = nlohmann::json::array();
    for (auto& column : columns_) columns.push_back({{"text", toUtf8(column.text)}, {"width", column.width}});
    out["columns"] = columns;
    auto rows = nlohmann::json::array();
    for (auto& row : rows_) {
        auto cells = nlohmann::json::array();
        for (size_t i = 0; i < std::max<size_t>(columns_.size(), 1); ++i)
            cells.push_back(i < row.cells.size() ? toUtf8(row.cells[i]) : "");
        rows.push_back({{"cells", cells}, {"selected", (row.state & LVIS_SELECTED) != 0}});
    }
    out["rows"] = rows;
    out["selectionMark"] = selectionMark_;
}

}  // namespace pelmora::emu::window
