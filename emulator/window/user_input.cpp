#include "user_input.h"

#include "combo_box.h"
#include "edit.h"
#include "list_view.h"
#include "menu_bar.h"
#include "message_pump.h"
#include "property_sheet.h"
#include "window_system.h"

namespace pelmora::emu::window::input {

namespace {
bool usable(WindowSystem& system, const Window& window) {
    for (auto current = system.windows().find(window.handle); current; current = system.windows().find(current->parent)) {
        if (!current->enabled() || !current->visible()) return false;
        if (!current->isChild()) break;
    }
    return true;
}

// The window inputs go to: the topmost visible message box or dialog, else the active page.
std::shared_ptr<Window> scope(WindowSystem& system) {
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = system.windows().find(*it);
        if (!window || !window->visible()) continue;
        if (system.messageBoxes().contains(*it) || window->isDialog) return window;
        if (auto sheet = system.sheets().find(*it); sheet != system.sheets().end()) {
            auto& state = *sheet->second;
            if (state.active < 0) return nullptr;
            return system.windows().find(state.pageWindows[static_cast<size_t>(state.active)]);
        }
    }
    return nullptr;
}

std::shared_ptr<Window> findIn(WindowSystem& system, const Window& root, int id) {
    for (HWND child : root.children) {
        auto window = system.windows().find(child);
        if (!window) continue;
        if (window->id == id) return window;
        if (auto inner = findIn(system, *window, id)) return inner;
    }
    return nullptr;
}

std::shared_ptr<Window> control(WindowSystem& system, int id) {
    auto root = scope(system);
    if (!root) return nullptr;
    auto found = findIn(system, *root, id);
    return found && usable(system, *found) ? found : nullptr;
}

bool deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    return postEvent(target, [=] { sendMessage(target, message, wParam, lParam); });
}

std::shared_ptr<Window> topMenuBar(WindowSystem& system) {
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = system.windows().find(*it);
        if (!window || !window->visible() || !dynamic_cast<MenuBar*>(window->control.get())) continue;
        auto owner = system.windows().find(window->owner);
        if (!owner || !usable(system, *owner)) continue;
        return window;
    }
    return nullptr;
}
}  // namespace

bool tap(int id) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = control(system, id);
    if (!target) return false;
    HWND handle = target->handle;
    if (dynamic_cast<ListView*>(target->control.get())) return false;
    if (target->className == u"Button") {
        lock.unlock();
        return deliver(handle, BM_CLICK, 0, 0);
    }
    return false;
}

bool selectRow(int row, bool addToSelection, std::optional<int> listId) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto root = scope(system);
    if (!root) return false;
    std::shared_ptr<Window> list;
    if (listId) {
        list = control(system, *listId);
    } else {
        for (HWND child : root->children)
            if (auto window = system.windows().find(child); window && dynamic_cast<ListView*>(window->control.get()))
                list = window;
    }
    if (!list || !dynamic_cast<ListView*>(list->control.get()) || !usable(system, *list) || row < 0) return false;
    HWND handle = list->handle;
    lock.unlock();
    return deliver(handle, ListView::kTapRowMessage, static_cast<WPARAM>(row), addToSelection ? 1 : 0);
}

bool type(int id, const std::u16string& text) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = control(system, id);
    if (!target || !dynamic_cast<Edit*>(target->control.get())) return false;
    HWND handle = target->handle;
    lock.unlock();
    auto copy = std::make_shared<std::u16string>(text);
    return postEvent(handle, [handle, copy] {
        sendMessage(handle, Edit::kTypeMessage, 0, reinterpret_cast<LPARAM>(copy->c_str()));
    });
}

bool choose(int id, const std::u16string& entry) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = control(system, id);
    auto combo = target ? dynamic_cast<ComboBox*>(target->control.get()) : nullptr;
    if (!combo) return false;
    int index = combo->indexOf(entry);
    if (index < 0) return false;
    HWND handle = target->handle;
    lock.unlock();
    return deliver(handle, ComboBox::kChooseMessage, static_cast<WPARAM>(index), 0);
}

bool command(UINT id) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto bar = topMenuBar(system);
    if (!bar || !static_cast<MenuBar*>(bar->control.get())->commandAvailable(id)) return false;
    HWND handle = bar->handle;
    lock.unlock();
    return deliver(handle, MenuBar::kCommandMessage, id, 0);
}

bool softKey(int index) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto bar = topMenuBar(system);
    if (!bar || index < 0) return false;
    auto& keys = static_cast<MenuBar*>(bar->control.get())->keys();
    if (static_cast<size_t>(index) >= keys.size() || !keys[static_cast<size_t>(index)].enabled) return false;
    HWND handle = bar->handle;
    lock.unlock();
    return deliver(handle, MenuBar::kSoftKeyMessage, static_cast<WPARAM>(index), 0);
}

bool answer(int button) {
    auto& system = WindowSystem::current();
    std::lock_guard lock(system.mutex());
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto box = system.messageBoxes().find(*it);
        if (box == system.messageBoxes().end() || box->second.answer) continue;
        auto& buttons = box->second.buttons;
        if (std::find(buttons.begin(), buttons.end(), button) == buttons.end()) return false;
        box->second.answer = button;
        if (auto window = system.windows().find(*it)) wakeOwner(*window);
        return true;
    }
    return false;
}

namespace {
std::shared_ptr<PropertySheetState> topSheet(WindowSystem& system) {
    auto& order = system.windows().zOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = system.windows().find(*it);
        if (!window || !window->visible()) continue;
        if (system.messageBoxes().contains(*it) || window->isDialog) return nullptr;
        if (auto sheet = system.sheets().find(*it); sheet != system.sheets().end())
            return window->enabled() ? sheet->second : nullptr;
    }
    return nullptr;
}
}  // namespace

bool switchTab(int index) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto sheet = topSheet(system);
    if (!sheet || index < 0 || static_cast<size_t>(index) >= sheet->pages.size()) return false;
    HWND handle = sheet->sheet;
    lock.unlock();
    return postEvent(handle, [sheet, index] { activatePage(sheet, index); });
}

bool closeSheet(INT_PTR result) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto sheet = topSheet(system);
    if (!sheet) return false;
    HWND handle = sheet->sheet;
    lock.unlock();
    return postEvent(handle, [sheet, result] {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        sheet->result = result;
        sheet->closed = true;
    });
}

bool rotate(std::optional<std::pair<int, int>> size) {
    auto& system = WindowSystem::current();
    std::vector<std::pair<HWND, std::shared_ptr<PropertySheetState>>> targets;
    {
        std::lock_guard lock(system.mutex());
        auto& screen = system.screen();
        if (size) {
            if (!screen.setSize(size->first, size->second)) return false;
        } else {
            screen.rotate();
        }
        for (HWND handle : system.windows().zOrder()) {
            auto window = system.windows().find(handle);
            if (!window || !window->visible()) continue;
            auto sheet = system.sheets().find(handle);
            targets.emplace_back(handle, sheet == system.sheets().end() ? nullptr : sheet->second);
        }
    }
    for (auto& [handle, sheet] : targets) {
        postEvent(handle, [handle, sheet] {
            if (sheet) {
                relayoutSheet(sheet);
                return;
            }
            RECT rect{};
            GetClientRect(handle, &rect);
            sendMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rect.right, rect.bottom));
            sendMessage(handle, WM_WININICHANGE, 0, 0);
        });
    }
    return true;
}

}  // namespace pelmora::emu::window::input
