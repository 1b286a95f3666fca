#include "combo_box.h"

#include "builtin_classes.h"
#include "class_registry.h"
#include "control_support.h"
#include "window_lifecycle.h"
#include "message_pump.h"

namespace pelmora::emu::window {

WindowClass comboBoxClass() {
    WindowClass windowClass;
    windowClass.name = u"ComboBox";
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<ComboBox>(); };
    return windowClass;
}

int ComboBox::indexOf(const std::u16string& text) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (upperCasedAscii(entries_[i].text) == upperCasedAscii(text)) return static_cast<int>(i);
    return CB_ERR;
}

LRESULT ComboBox::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& system = WindowSystem::current();
    auto place = placeOf(self);
    std::unique_lock lock(system.mutex());
    auto valid = [&](WPARAM index) { return index < entries_.size(); };
    switch (message) {
        case CB_ADDSTRING: {
            Entry entry{textArgument(lParam)};
            size_t at = entries_.size();
            if (place.style & CBS_SORT) {
                // Sorted without regard to case; equal texts keep the order they came in.
                auto key = upperCasedAscii(entry.text);
                at = 0;
                while (at < entries_.size() && upperCasedAscii(entries_[at].text) <= key) ++at;
            }
            entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
            if (selection_ != CB_ERR && static_cast<size_t>(selection_) >= at) ++selection_;
            return static_cast<LRESULT>(at);
        }
        case CB_INSERTSTRING: {
            size_t at = static_cast<int>(wParam) == -1 ? entries_.size() : wParam;
            if (at > entries_.size()) return CB_ERR;
            entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), Entry{textArgument(lParam)});
            if (selection_ != CB_ERR && static_cast<size_t>(selection_) >= at) ++selection_;
            return static_cast<LRESULT>(at);
        }
        case CB_DELETESTRING: {
            if (!valid(wParam)) return CB_ERR;
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(wParam));
            if (selection_ == static_cast<int>(wParam)) selection_ = CB_ERR;
            else if (selection_ > static_cast<int>(wParam)) --selection_;
            return static_cast<LRESULT>(entries_.size());
        }
        case CB_RESETCONTENT: entries_.clear(); selection_ = CB_ERR; return TRUE;
        case CB_GETCOUNT: return static_cast<LRESULT>(entries_.size());
        case CB_GETCURSEL: return selection_;
        case CB_SETCURSEL:
            if (!valid(wParam)) {
                selection_ = CB_ERR;
                return CB_ERR;
            }
            selection_ = static_cast<int>(wParam);
            return selection_;
        case CB_GETLBTEXTLEN: return valid(wParam) ? static_cast<LRESULT>(entries_[wParam].text.size()) : CB_ERR;
        case CB_GETLBTEXT: {
            if (!valid(wParam) || !lParam) return CB_ERR;
            auto& text = entries_[wParam].text;
            auto out = reinterpret_cast<LPWSTR>(lParam);
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
            return static_cast<LRESULT>(text.size());
        }
        case CB_FINDSTRINGEXACT: {
            auto wanted = upperCasedAscii(textArgument(lParam));
            size_t count = entries_.size();
            size_t start = static_cast<int>(wParam) == -1 ? 0 : wParam + 1;
            for (size_t i = 0; i < count; ++i) {
                size_t index = (start + i) % (count ? count : 1);
                if (upperCasedAscii(entries_[index].text) == wanted) return static_cast<LRESULT>(index);
            }
            return CB_ERR;
        }
        case CB_GETITEMDATA: return valid(wParam) ? entries_[wParam].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!valid(wParam)) return CB_ERR;
            entries_[wParam].data = lParam;
            return TRUE;
        case WM_GETTEXT: {
            std::u16string text = selection_ == CB_ERR ? u"" : entries_[static_cast<size_t>(selection_)].text;
            return copyText(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        }
        case WM_GETTEXTLENGTH:
            return selection_ == CB_ERR ? 0 : static_cast<LRESULT>(entries_[static_cast<size_t>(selection_)].text.size());
        case kChooseMessage: {
            if (!valid(wParam) || !place.enabled) return FALSE;
            selection_ = static_cast<int>(wParam);
            lock.unlock();
            notifyCommand(self, CBN_SELCHANGE);
            return TRUE;
        }
        default:
            lock.unlock();
            return defaultProcedure(self, message, wParam, lParam);
    }
}

std::u16string ComboBox::shownText(const Window&) const {
    return selection_ == CB_ERR ? u"" : entries_[static_cast<size_t>(selection_)].text;
}

void ComboBox::describe(const Window&, nlohmann::json& out) const {
    out["kind"] = "combo box";
    auto entries = nlohmann::json::array();
    for (auto& entry : entries_) entries.push_back(toUtf8(entry.text));
    out["entries"] = entries;
    out["selection"] = selection_;
}

}  // namespace pelmora::emu::window
