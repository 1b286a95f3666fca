#include "user_input.h"

#include "combo_box.h"
#include "input_targets.h"
#include "edit.h"
#include "list_view.h"
#include "menu_bar.h"
#include "message_pump.h"
#include "property_sheet.h"
#include "window_system.h"

namespace pelmora::emu::window::input {

namespace {
bool deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    return postEvent(target, [=] { sendMessage(target, message, wParam, lParam); });
}

}  // namespace

bool tap(int id) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = usableControl(system, id);
    if (!target) return false;
    HWND handle = target->handle;
    if (dynamic_cast<ListView*>(target->control.get())) return false;
    if (target->className == u"Button") {
        lock.unlock();
        return deliver(handle, BM_CLICK, 0, 0);
    }
    return false;
}

bool selectRow(int row, Selection selection, std::optional<int> listId) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    std::shared_ptr<Window> list = listId ? usableControl(system, *listId) : scopeList(system);
    if (!list || !dynamic_cast<ListView*>(list->control.get()) || !usable(system, *list) || row < 0) return false;
    HWND handle = list->handle;
    lock.unlock();
    return deliver(handle, ListView::kTapRowMessage, static_cast<WPARAM>(row),
                   selection == Selection::extend ? 1 : 0);
}

bool type(int id, const std::u16string& text) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = usableControl(system, id);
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
    auto target = usableControl(system, id);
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
    MessageBoxView* box = topMessageBox(system);
    if (!box || std::find(box->buttons.begin(), box->buttons.end(), button) == box->buttons.end()) return false;
    box->answer = button;
    if (auto window = system.windows().find(box->window)) wakeOwner(*window);
    return true;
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
    // Copied out of the pair: a lambda cannot capture a structured binding under every compiler.
    for (const auto& target : targets) {
        const auto handle = target.first;
        const auto sheet = target.second;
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
