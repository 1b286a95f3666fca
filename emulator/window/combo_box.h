// Drop-down list combo boxes, sorted when the style asks for it. The box is as high as one line
// (the height it was made with is that of its open list); a tap opens the list as a popup
// window over the dialog, and the list closes on a choice or on a tap anywhere else. The arrow
// keys choose the entry above or below, Enter and Escape close the open list.
#pragma once

#include <mutex>
#include <vector>

#include "window.h"

namespace pelmora::emu::window {

class ComboBox : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;
    std::u16string shownText(const Window& window) const override;

    // Scrolls the open list so that entry wParam shows, as a person drags its scroll bar.
    static constexpr UINT kScrollToMessage = 0x03E6;

    // Lock held for these.
    int indexOf(const std::u16string& text) const;
    bool dropped() const { return list_ != nullptr; }
    HWND list() const { return list_; }
    // The screen rectangle of entry `index` in the open list; empty when it does not show.
    RECT entryRect(size_t index) const;
    // What the open list shows.
    void describeList(nlohmann::json& out) const;

private:
    struct Entry {
        std::u16string text;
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
    LRESULT create(Call call);
    LRESULT addString(Call call);
    LRESULT insertString(Call call);
    LRESULT deleteString(Call call);
    LRESULT resetContent(Call call);
    LRESULT count(Call call);
    LRESULT currentSelection(Call call);
    LRESULT setCurrentSelection(Call call);
    LRESULT entryTextLength(Call call);
    LRESULT entryText(Call call);
    LRESULT findExact(Call call);
    LRESULT itemData(Call call);
    LRESULT setItemData(Call call);
    LRESULT text(Call call);
    LRESULT textLength(Call call);
    LRESULT showDropDown(Call call);
    LRESULT droppedState(Call call);
    LRESULT penDown(Call call);
    LRESULT penUp(Call call);
    LRESULT keyDown(Call call);
    LRESULT scrollTo(Call call);
    LRESULT destroy(Call call);

    bool valid(WPARAM index) const { return index < entries_.size(); }
    void insertAt(size_t at, Entry entry);
    // The list as a popup below the box (above it where the screen ends first).
    void open(Call& call);
    void close(Call& call);
    // Selects an entry and tells the parent with CBN_SELCHANGE.
    void choose(Call& call, size_t index);
    int shownEntries() const;
    RECT listRect(const Window& box) const;
    int entryAt(POINT screenPoint) const;

    std::vector<Entry> entries_;
    int selection_ = CB_ERR;
    int droppedHeight_ = 0;
    HWND list_ = nullptr;
    HWND self_ = nullptr;
    size_t topEntry_ = 0;
    int pressedEntry_ = -1;
};

// The open list's popup window: drawn from its box, which does all its work.
class ComboList : public Control {
public:
    explicit ComboList(HWND box) : box_(box) {}
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;
    void describe(const Window& window, nlohmann::json& out) const override;

private:
    HWND box_;
};

inline constexpr char16_t kComboListClass[] = u"ComboLBox";

}  // namespace pelmora::emu::window
