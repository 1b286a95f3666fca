/*
 * Implements a combo box as two windows: the box, which owns the entries and the selection, and a
 * popup list that exists only while it is dropped down. ComboBox::handle finds the handler for a
 * message in a table and runs it with the system mutex held. The box captures the pen while the
 * list is open, so it receives the taps on the list as well and translates them into entries.
 * Handlers that create, show or destroy windows or notify the parent go through open, close and
 * choose, which release the mutex for those calls and take it again.
 */
#include "combo_box.h"
#include "control_kinds.h"

#include <unordered_map>

#include "builtin_classes.h"
#include "class_registry.h"
#include "control_support.h"
#include "hit_test.h"
#include "input_targets.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

WindowClass comboBoxClass() {
    WindowClass windowClass;
    windowClass.name = u"ComboBox";
    windowClass.procedure = controlProcedure;
    windowClass.makeControl = [] { return std::make_unique<ComboBox>(); };
    return windowClass;
}

// Has no makeControl, because a ComboList needs the handle of its box; open attaches it after
// creating the window.
WindowClass comboListClass() {
    WindowClass windowClass;
    windowClass.name = kComboListClass;
    windowClass.procedure = controlProcedure;
    return windowClass;
}

// Compares without regard to ASCII case; among equal texts the first one wins.
int ComboBox::indexOf(const std::u16string& text) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (upperCasedAscii(entries_[i].text) == upperCasedAscii(text)) return static_cast<int>(i);
    return CB_ERR;
}

LRESULT ComboBox::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    using Handler = LRESULT (ComboBox::*)(Call);
    static const std::unordered_map<UINT, Handler> handlers{
        {WM_CREATE, &ComboBox::create},
        {CB_ADDSTRING, &ComboBox::addString},
        {CB_INSERTSTRING, &ComboBox::insertString},
        {CB_DELETESTRING, &ComboBox::deleteString},
        {CB_RESETCONTENT, &ComboBox::resetContent},
        {CB_GETCOUNT, &ComboBox::count},
        {CB_GETCURSEL, &ComboBox::currentSelection},
        {CB_SETCURSEL, &ComboBox::setCurrentSelection},
        {CB_GETLBTEXTLEN, &ComboBox::entryTextLength},
        {CB_GETLBTEXT, &ComboBox::entryText},
        {CB_FINDSTRINGEXACT, &ComboBox::findExact},
        {CB_GETITEMDATA, &ComboBox::itemData},
        {CB_SETITEMDATA, &ComboBox::setItemData},
        {CB_SHOWDROPDOWN, &ComboBox::showDropDown},
        {CB_GETDROPPEDSTATE, &ComboBox::droppedState},
        {WM_GETTEXT, &ComboBox::text},
        {WM_GETTEXTLENGTH, &ComboBox::textLength},
        {WM_LBUTTONDOWN, &ComboBox::penDown},
        {WM_LBUTTONUP, &ComboBox::penUp},
        {WM_KEYDOWN, &ComboBox::keyDown},
        {WM_DESTROY, &ComboBox::destroy},
        {kScrollToMessage, &ComboBox::scrollTo},
    };
    const auto found = handlers.find(message);
    if (found == handlers.end()) return defaultProcedure(self, message, wParam, lParam);
    // Taken once for all handlers and passed on by Call, so that a handler can release it around
    // outside calls. Unlisted messages reach the default procedure without it.
    std::unique_lock lock(WindowSystem::current().mutex());
    return (this->*found->second)(Call{lock, self, wParam, lParam});
}

// The height the box was made with is its open list's; the box itself is one line high.
LRESULT ComboBox::create(Call call) {
    auto& system = WindowSystem::current();
    auto window = system.windows().find(call.self);
    if (!window) return 0;
    self_ = call.self;
    droppedHeight_ = window->height();
    window->rect.bottom = window->rect.top + system.screen().comboHeight();
    return 0;
}

void ComboBox::insertAt(size_t at, Entry entry) {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    // Keeps the same entry selected: with selection 2, an insert at 1 or 2 makes it 3, an insert
    // at 3 leaves it.
    if (selection_ != CB_ERR && static_cast<size_t>(selection_) >= at) ++selection_;
}

LRESULT ComboBox::addString(Call call) {
    Entry entry{textArgument(call.lParam)};
    size_t at = entries_.size();
    auto window = WindowSystem::current().windows().find(call.self);
    if (window && (window->style & CBS_SORT)) {
        // Sorted without regard to case; equal texts keep the order they came in.
        auto key = upperCasedAscii(entry.text);
        // Stops at the first entry greater than the key: "beta" goes to index 2 in "Alpha",
        // "Beta", "gamma". This relies on the entries being in order already, and insertString
        // places its text without looking at CBS_SORT.
        at = 0;
        while (at < entries_.size() && upperCasedAscii(entries_[at].text) <= key) ++at;
    }
    insertAt(at, std::move(entry));
    return static_cast<LRESULT>(at);
}

LRESULT ComboBox::insertString(Call call) {
    // An index of -1 appends. The cast to int recognises it whatever the upper half of a 64-bit
    // WPARAM holds.
    size_t at = static_cast<int>(call.wParam) == -1 ? entries_.size() : call.wParam;
    if (at > entries_.size()) return CB_ERR;
    insertAt(at, Entry{textArgument(call.lParam)});
    return static_cast<LRESULT>(at);
}

LRESULT ComboBox::deleteString(Call call) {
    if (!valid(call.wParam)) return CB_ERR;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(call.wParam));
    // Deleting the selected entry leaves none selected; deleting one before it moves the index
    // down, from 3 to 2 for example, so that it names the same entry.
    if (selection_ == static_cast<int>(call.wParam)) selection_ = CB_ERR;
    else if (selection_ > static_cast<int>(call.wParam)) --selection_;
    return static_cast<LRESULT>(entries_.size());
}

LRESULT ComboBox::resetContent(Call) {
    entries_.clear();
    selection_ = CB_ERR;
    topEntry_ = 0;
    return TRUE;
}

LRESULT ComboBox::count(Call) { return static_cast<LRESULT>(entries_.size()); }

LRESULT ComboBox::currentSelection(Call) { return selection_; }

LRESULT ComboBox::setCurrentSelection(Call call) {
    // An index that is refused, such as -1, clears the selection. The parent hears nothing of this
    // change; only choose sends CBN_SELCHANGE.
    selection_ = valid(call.wParam) ? static_cast<int>(call.wParam) : CB_ERR;
    return selection_;
}

LRESULT ComboBox::entryTextLength(Call call) {
    return valid(call.wParam) ? static_cast<LRESULT>(entries_[call.wParam].text.size()) : CB_ERR;
}

LRESULT ComboBox::entryText(Call call) {
    if (!valid(call.wParam) || !call.lParam) return CB_ERR;
    auto& text = entries_[call.wParam].text;
    auto out = reinterpret_cast<LPWSTR>(call.lParam);
    // The message carries no buffer size, so the caller must have room for the length from
    // CB_GETLBTEXTLEN plus the terminating zero.
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return static_cast<LRESULT>(text.size());
}

LRESULT ComboBox::findExact(Call call) {
    auto wanted = upperCasedAscii(textArgument(call.lParam));
    size_t count = entries_.size();
    // The search starts after the given entry and wraps round to end with it: with four entries
    // and 1 given, the order is 2, 3, 0, 1. With no entries the loop does not run, so there is no
    // division by zero.
    size_t start = static_cast<int>(call.wParam) == -1 ? 0 : call.wParam + 1;
    for (size_t i = 0; i < count; ++i) {
        size_t index = (start + i) % count;
        if (upperCasedAscii(entries_[index].text) == wanted) return static_cast<LRESULT>(index);
    }
    return CB_ERR;
}

LRESULT ComboBox::itemData(Call call) { return valid(call.wParam) ? entries_[call.wParam].data : CB_ERR; }

LRESULT ComboBox::setItemData(Call call) {
    if (!valid(call.wParam)) return CB_ERR;
    entries_[call.wParam].data = call.lParam;
    return TRUE;
}

LRESULT ComboBox::text(Call call) {
    // The box has no text of its own; it shows the selected entry, or nothing.
    std::u16string shown = selection_ == CB_ERR ? u"" : entries_[static_cast<size_t>(selection_)].text;
    return copyText(shown, reinterpret_cast<LPWSTR>(call.lParam), static_cast<int>(call.wParam));
}

LRESULT ComboBox::textLength(Call) {
    return selection_ == CB_ERR ? 0 : static_cast<LRESULT>(entries_[static_cast<size_t>(selection_)].text.size());
}

LRESULT ComboBox::showDropDown(Call call) {
    if (call.wParam && !dropped()) open(call);
    else if (!call.wParam && dropped()) close(call);
    return TRUE;
}

LRESULT ComboBox::droppedState(Call) { return dropped() ? TRUE : FALSE; }

LRESULT ComboBox::penDown(Call call) {
    auto& system = WindowSystem::current();
    auto window = system.windows().find(call.self);
    if (!window) return 0;
    if (!dropped()) {
        if (!usable(system, *window)) return 0;
        system.focus() = call.self;
        open(call);
        // The pen up that ends this opening tap must not choose an entry, and penUp ignores it
        // while this is -1.
        pressedEntry_ = -1;
        return 0;
    }
    const RECT box = screenRect(*window);
    const POINT client = pointOf(call.lParam);
    // The captured pen arrives in the box's client coordinates even over the list, while entryAt
    // wants screen ones: with the box at (10, 50), client (5, 30) becomes (15, 80).
    pressedEntry_ = entryAt(POINT{box.left + client.x, box.top + client.y});
    // A tap on the box again or anywhere off the list closes it, and does nothing else.
    if (pressedEntry_ < 0) close(call);
    return 0;
}

LRESULT ComboBox::penUp(Call call) {
    auto window = WindowSystem::current().windows().find(call.self);
    if (!window || !dropped() || pressedEntry_ < 0) return 0;
    const RECT box = screenRect(*window);
    const POINT client = pointOf(call.lParam);
    const int entry = entryAt(POINT{box.left + client.x, box.top + client.y});
    const int pressed = pressedEntry_;
    pressedEntry_ = -1;
    // An entry is chosen only when the pen lifts over the one it went down on; sliding off leaves
    // the list open and the selection as it was.
    if (entry == pressed) choose(call, static_cast<size_t>(entry));
    return 0;
}

LRESULT ComboBox::keyDown(Call call) {
    if ((call.wParam == VK_RETURN || call.wParam == VK_ESCAPE) && dropped()) {
        close(call);
        return 0;
    }
    if ((call.wParam != VK_UP && call.wParam != VK_DOWN) || entries_.empty()) return 0;
    // With nothing selected, either arrow key picks the first entry.
    size_t index = 0;
    if (selection_ != CB_ERR) {
        const auto now = static_cast<size_t>(selection_);
        index = call.wParam == VK_UP ? (now == 0 ? 0 : now - 1) : std::min(now + 1, entries_.size() - 1);
        // At either end of the list the key changes nothing, so the parent is not notified.
        if (static_cast<int>(index) == selection_) return 0;
    }
    // choose closes an open list, so its state is remembered and the list opened again, scrolled
    // to the new selection.
    const bool wasDropped = dropped();
    choose(call, index);
    if (wasDropped) open(call);
    return 0;
}

LRESULT ComboBox::scrollTo(Call call) {
    if (!valid(call.wParam)) return FALSE;
    // Scrolls no further than needed: with four rows shown from entry 0, going to entry 6 makes 3
    // the top one, so 3 to 6 are visible.
    const auto shown = static_cast<size_t>(shownEntries());
    if (call.wParam < topEntry_) topEntry_ = call.wParam;
    else if (call.wParam >= topEntry_ + shown) topEntry_ = call.wParam + 1 - shown;
    return TRUE;
}

LRESULT ComboBox::destroy(Call call) {
    // The list is a popup and not a child of the box, so it has to be closed here.
    if (dropped()) close(call);
    return 0;
}

int ComboBox::shownEntries() const {
    auto& screen = WindowSystem::current().screen();
    // The dropped height includes the box's own line: 100 with a box of 20 and rows of 16 leaves
    // room for five. Fewer entries shrink the list, but an empty one still shows one row.
    const int room = std::max(1, (droppedHeight_ - screen.comboHeight()) / screen.comboRowHeight());
    return std::max(1, std::min(room, static_cast<int>(entries_.size())));
}

RECT ComboBox::listRect(const Window& box) const {
    auto& screen = WindowSystem::current().screen();
    const RECT at = screenRect(box);
    // The extra 2 is a one-pixel edge above and below the rows; entryAt and entryRect skip the
    // upper one.
    const int height = shownEntries() * screen.comboRowHeight() + 2;
    // The list opens upwards only if it would reach into the menu bar below and fits under the
    // title bar above. When neither side has room it opens downwards.
    if (at.bottom + height > screen.height() - screen.menuBarHeight() && at.top - height >= screen.titleBarHeight())
        return RECT{at.left, at.top - height, at.right, at.top};
    return RECT{at.left, at.bottom, at.right, at.bottom + height};
}

int ComboBox::entryAt(POINT point) const {
    auto list = WindowSystem::current().windows().find(list_);
    if (!list) return -1;
    const RECT rect = screenRect(*list);
    if (!contains(rect, point)) return -1;
    // With the list's top at 100, rows of 16 and entry 3 on top, y = 133 gives (133 - 101) / 16 =
    // 2 and so entry 5. The clamp counts the upper edge as part of the first row.
    const size_t index = topEntry_ + static_cast<size_t>(std::max<LONG>(0, point.y - rect.top - 1) /
                                                         WindowSystem::current().screen().comboRowHeight());
    return index < entries_.size() ? static_cast<int>(index) : -1;
}

RECT ComboBox::entryRect(size_t index) const {
    auto list = WindowSystem::current().windows().find(list_);
    // An entry scrolled out of view, or any entry while the list is closed, has an empty
    // rectangle.
    if (!list || index < topEntry_ || index >= topEntry_ + static_cast<size_t>(shownEntries()) ||
        index >= entries_.size())
        return {};
    const RECT rect = screenRect(*list);
    const int row = WindowSystem::current().screen().comboRowHeight();
    const int top = rect.top + 1 + static_cast<int>(index - topEntry_) * row;
    return RECT{rect.left, top, rect.right, top + row};
}

void ComboBox::open(Call& call) {
    auto& system = WindowSystem::current();
    auto box = system.windows().find(call.self);
    if (!box || dropped()) return;
    // The popup's parent is the top-level window around the box, found by climbing through the
    // child windows.
    auto top = box;
    while (top && top->isChild()) top = system.windows().find(top->parent);
    if (selection_ != CB_ERR) {
        Call scroll{call.lock, call.self, static_cast<WPARAM>(selection_), 0};
        scrollTo(scroll);
    }
    const RECT rect = listRect(*box);
    WindowRequest request;
    request.className = kComboListClass;
    request.style = WS_POPUP;
    request.parent = top ? top->handle : nullptr;
    request.x = rect.left;
    request.y = rect.top;
    request.width = rect.right - rect.left;
    request.height = rect.bottom - rect.top;
    // Window procedures take the mutex themselves, so it is released while the window is made. The
    // list is then looked up again by handle, since it may not exist.
    call.lock.unlock();
    HWND list = createWindow(request);
    call.lock.lock();
    auto made = system.windows().find(list);
    if (!made) return;
    made->control = std::make_unique<ComboList>(call.self);
    list_ = list;
    // From here on taps anywhere go to the box, which is how penDown notices one outside the list
    // and closes it.
    system.capture() = call.self;
    call.lock.unlock();
    setVisible(list, true);
    call.lock.lock();
}

void ComboBox::close(Call& call) {
    auto& system = WindowSystem::current();
    HWND list = list_;
    // Cleared before the mutex is released, so a close that comes in while the list is being
    // destroyed finds no handle and returns.
    list_ = nullptr;
    pressedEntry_ = -1;
    if (system.capture() == call.self) system.capture() = nullptr;
    if (!list) return;
    call.lock.unlock();
    destroyWindow(list);
    call.lock.lock();
}

void ComboBox::choose(Call& call, size_t index) {
    if (!valid(index)) return;
    // The selection is set and the list closed before the parent is told, and the mutex is free
    // during the call, so the parent can ask for CB_GETCURSEL and get the new index.
    selection_ = static_cast<int>(index);
    if (dropped()) close(call);
    call.lock.unlock();
    notifyCommand(call.self, CBN_SELCHANGE);
    call.lock.lock();
}

std::u16string ComboBox::shownText(const Window&) const {
    return selection_ == CB_ERR ? u"" : entries_[static_cast<size_t>(selection_)].text;
}

void ComboBox::describe(const Window&, nlohmann::json& out) const {
    out["kind"] = kinds::comboBox;
    auto entries = nlohmann::json::array();
    for (auto& entry : entries_) entries.push_back(toUtf8(entry.text));
    out["entries"] = entries;
    out["selection"] = selection_;
    out["dropped"] = dropped();
}

void ComboBox::describeList(nlohmann::json& out) const {
    auto entries = nlohmann::json::array();
    const auto shown = static_cast<size_t>(shownEntries());
    // Lists only the rows in view. The selection below still counts from the start of all entries,
    // so a reader must subtract firstEntry to find its row.
    for (size_t i = topEntry_; i < entries_.size() && i < topEntry_ + shown; ++i)
        entries.push_back(toUtf8(entries_[i].text));
    out["entries"] = entries;
    out["firstEntry"] = topEntry_;
    out["selection"] = selection_;
    out["rowHeight"] = WindowSystem::current().screen().comboRowHeight();
}

// Pen input for the list is handled by the box through its capture, so nothing needs special
// treatment here.
LRESULT ComboList::handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
    return defaultProcedure(self, message, wParam, lParam);
}

void ComboList::describe(const Window&, nlohmann::json& out) const {
    out["kind"] = kinds::comboList;
    // The box is looked up by handle each time, not kept as a pointer; if it is gone, only the
    // kind is reported.
    auto box = WindowSystem::current().windows().find(box_);
    if (auto combo = box ? dynamic_cast<const ComboBox*>(box->control.get()) : nullptr) combo->describeList(out);
}

}  // namespace pelmora::emu::window
