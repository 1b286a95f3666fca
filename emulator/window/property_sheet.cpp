#include "property_sheet.h"

#include <map>

#include "api_guard.h"
#include "builtin_classes.h"
#include "dialog_manager.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

namespace {
// Pages by handle; guarded by the window system's lock.
std::map<HPROPSHEETPAGE, std::shared_ptr<PropertyPage>>& pageTable() {
    static std::map<HPROPSHEETPAGE, std::shared_ptr<PropertyPage>> table;
    return table;
}
uintptr_t nextPageHandle = 0x40000;

constexpr size_t kTitleCapacity = 128;

std::optional<DialogTemplate> pageTemplate(const PropertyPage& page) {
    if (page.record.dwFlags & PSP_DLGINDIRECT) {
        if (!page.record.pResource) return std::nullopt;
        return parseDialogTemplate({reinterpret_cast<const BYTE*>(page.record.pResource), kTemplateReadLimit});
    }
    ResourceLookup lookup;
    {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        lookup = system.resourceLookup();
    }
    if (!lookup) return std::nullopt;
    auto data = lookup(page.record.hInstance, kDialogResource, page.record.pszTemplate);
    if (!data) return std::nullopt;
    return parseDialogTemplate(*data);
}

void notifyPage(HWND page, HWND sheet, UINT code) {
    NMHDR header{sheet, 0, code};
    sendMessage(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

LONG_PTR messageResultOf(HWND page) {
    auto& system = WindowSystem::current();
    std::lock_guard lock(system.mutex());
    auto window = system.windows().find(page);
    return window ? window->messageResult : 0;
}
}  // namespace

RECT PropertySheetState::pageArea() const {
    auto& system = WindowSystem::current();
    auto window = system.windows().find(sheet);
    if (!window) return {};
    RECT client = clientRect(*window);
    client.bottom = std::max<LONG>(client.top, client.bottom - system.screen().tabHeight());
    return client;
}

bool activatePage(const std::shared_ptr<PropertySheetState>& state, int index) {
    auto& system = WindowSystem::current();
    HWND oldPage = nullptr, newPage = nullptr;
    RECT area;
    {
        std::lock_guard lock(system.mutex());
        if (index < 0 || static_cast<size_t>(index) >= state->pages.size() || index == state->active) return false;
        if (state->active >= 0) oldPage = state->pageWindows[static_cast<size_t>(state->active)];
        newPage = state->pageWindows[static_cast<size_t>(index)];
        area = state->pageArea();
    }
    if (oldPage) {
        {
            std::lock_guard lock(system.mutex());
            if (auto window = system.windows().find(oldPage)) window->messageResult = 0;
        }
        notifyPage(oldPage, state->sheet, PSN_KILLACTIVE);
        if (messageResultOf(oldPage)) return false;
        sendMessage(oldPage, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
        setVisible(oldPage, false);
    }
    if (!newPage) {
        auto page = state->pages[static_cast<size_t>(index)];
        auto dialogTemplate = pageTemplate(*page);
        if (!dialogTemplate) return false;
        DialogPlacement placement;
        placement.childRect = area;
        newPage = createDialog(page->record.hInstance, *dialogTemplate, state->sheet, page->record.pfnDlgProc,
                               reinterpret_cast<LPARAM>(&page->record), placement);
        if (!newPage) return false;
        {
            std::lock_guard lock(system.mutex());
            state->pageWindows[static_cast<size_t>(index)] = newPage;
            if (auto window = system.windows().find(newPage)) window->text = page->title;
        }
        sendMessage(newPage, WM_SIZE, SIZE_RESTORED, MAKELPARAM(area.right - area.left, area.bottom - area.top));
    }
    {
        std::lock_guard lock(system.mutex());
        state->active = index;
    }
    notifyPage(newPage, state->sheet, PSN_SETACTIVE);
    setVisible(newPage, true);
    sendMessage(newPage, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    return true;
}

void relayoutSheet(const std::shared_ptr<PropertySheetState>& state) {
    auto& system = WindowSystem::current();
    std::vector<HWND> pages;
    RECT area;
    {
        std::lock_guard lock(system.mutex());
        auto window = system.windows().find(state->sheet);
        if (!window) return;
        window->rect = workArea(system.screen());
        area = state->pageArea();
        for (HWND page : state->pageWindows)
            if (page) pages.push_back(page);
    }
    for (HWND page : pages) {
        MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        sendMessage(page, WM_WININICHANGE, 0, 0);
    }
}

}  // namespace pelmora::emu::window

using namespace pelmora::emu::window;

PLATFORM_API HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW record) {
    return guarded<HPROPSHEETPAGE>(nullptr, [&]() -> HPROPSHEETPAGE {
        if (!record || record->dwSize < sizeof(PROPSHEETPAGEW)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto page = std::make_shared<PropertyPage>();
        page->record = *record;
        // The page keeps its own title: the caller may reuse its buffer at once.
        if ((record->dwFlags & PSP_USETITLE) && record->pszTitle && !IS_INTRESOURCE(record->pszTitle))
            page->title = record->pszTitle;
        page->record.pszTitle = page->title.c_str();
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        auto handle = reinterpret_cast<HPROPSHEETPAGE>(nextPageHandle);
        nextPageHandle += 4;
        pageTable()[handle] = page;
        return handle;
    });
}

PLATFORM_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        if (!pageTable().erase(page)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return TRUE;
    });
}

PLATFORM_API INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
    return guarded<INT_PTR>(-1, [&]() -> INT_PTR {
        if (!header || header->dwSize < sizeof(PROPSHEETHEADERW) || header->nPages == 0 ||
            (header->hwndParent && !IsWindow(header->hwndParent))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        auto& system = WindowSystem::current();
        auto state = std::make_shared<PropertySheetState>();
        state->flags = header->dwFlags;
        std::vector<HPROPSHEETPAGE> handles;
        {
            std::lock_guard lock(system.mutex());
            for (UINT i = 0; i < header->nPages; ++i) {
                std::shared_ptr<PropertyPage> page;
                if (header->dwFlags & PSH_PROPSHEETPAGE) {
                    page = std::make_shared<PropertyPage>();
                    page->record = header->ppsp[i];
                    if ((page->record.dwFlags & PSP_USETITLE) && page->record.pszTitle &&
                        !IS_INTRESOURCE(page->record.pszTitle))
                        page->title = page->record.pszTitle;
                    page->record.pszTitle = page->title.c_str();
                } else {
                    auto found = pageTable().find(header->phpage[i]);
                    if (found == pageTable().end()) {
                        SetLastError(ERROR_INVALID_PARAMETER);
                        return -1;
                    }
                    page = found->second;
                    handles.push_back(header->phpage[i]);
                }
                state->pages.push_back(page);
            }
            state->pageWindows.assign(state->pages.size(), nullptr);
        }
        auto callback = (header->dwFlags & PSH_USECALLBACK) ? header->pfnCallback : nullptr;
        if (callback) callback(nullptr, PSCB_GETVERSION, 0);
        HWND owner = topLevelOf(header->hwndParent);
        ModalOwnerLock ownerLock(owner);
        WindowRequest request;
        request.className = kPropertySheetClass;
        request.style = WS_POPUP;
        request.parent = owner;
        request.instance = header->hInstance;
        {
            std::lock_guard lock(system.mutex());
            RECT area = workArea(system.screen());
            request.x = area.left;
            request.y = area.top;
            request.width = area.right - area.left;
            request.height = area.bottom - area.top;
        }
        HWND sheet = createWindow(request);
        if (!sheet) return -1;
        state->sheet = sheet;
        struct Discard {
            HWND sheet;
            bool armed = true;
            ~Discard() {
                if (!armed) return;
                if (auto* handheld = pelmora::emu::Handheld::currentOrNull()) {
                    auto& system = handheld->get<WindowSystem>();
                    std::lock_guard lock(system.mutex());
                    system.discardWindow(sheet);
                }
            }
        } discard{sheet};
        {
            std::lock_guard lock(system.mutex());
            system.sheets()[sheet] = state;
        }
        std::u16string title;
        if (header->pszCaption && !IS_INTRESOURCE(header->pszCaption)) title = header->pszCaption;
        if (callback) {
            WCHAR buffer[kTitleCapacity] = {};
            copyText(title, buffer, static_cast<int>(kTitleCapacity));
            callback(sheet, PSCB_GETTITLE, reinterpret_cast<LPARAM>(buffer));
            buffer[kTitleCapacity - 1] = 0;
            title = buffer;
        }
        {
            std::lock_guard lock(system.mutex());
            if (auto window = system.windows().find(sheet)) window->text = title;
        }
        if (callback) callback(sheet, PSCB_INITIALIZED, 0);
        UINT start = header->nStartPage < header->nPages ? header->nStartPage : 0;
        setVisible(sheet, true);
        if (!activatePage(state, static_cast<int>(start))) {
            discard.armed = false;
            destroyWindow(sheet);
            return -1;
        }
        runModalLoop(
            [&] {
                return state->closed || !system.windows().find(sheet);
            },
            nullptr);
        INT_PTR result;
        {
            std::lock_guard lock(system.mutex());
            result = state->result;
        }
        discard.armed = false;
        destroyWindow(sheet);
        // The sheet has run: its pages go with it.
        std::lock_guard lock(system.mutex());
        for (auto handle : handles) pageTable().erase(handle);
        return result;
    });
}
