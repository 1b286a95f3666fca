// The property sheet functions: pages made from records, and the modal sheet that shows them.
#include "property_sheet.h"

#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "dialog_manager.h"
#include "message_pump.h"
#include "window_lifecycle.h"

using namespace pelmora::emu::window;
using pelmora::emu::kernel::platformCall;

namespace {
// Counts the terminating zero, so at most 127 characters of a title come back from the callback.
constexpr size_t kTitleCapacity = 128;
}  // namespace

// Registers a shared page under a new handle, which takePages looks up later. The handle is a
// counter value cast to a pointer type and must not be dereferenced.
PLATFORM_API HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW record) {
    return platformCall<HPROPSHEETPAGE>(nullptr, [&]() -> HPROPSHEETPAGE {
        // The whole structure is copied below, so a record that declares less than its size is
        // refused. A larger one is accepted and only the known part is copied.
        if (!record || record->dwSize < sizeof(PROPSHEETPAGEW)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto page = std::make_shared<PropertyPage>();
        page->record = *record;
        // The page keeps its own title: the caller may reuse its buffer at once.
        if ((record->dwFlags & PSP_USETITLE) && record->pszTitle && !IS_INTRESOURCE(record->pszTitle))
            page->title = record->pszTitle;
        // This points into the page's own string. Changing title later, or copying the
        // PropertyPage, needs the pointer set again, or it would refer to freed text or to another
        // page's string.
        page->record.pszTitle = page->title.c_str();
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        auto& table = system.propertyPages();
        auto handle = reinterpret_cast<HPROPSHEETPAGE>(table.nextHandle);
        table.nextHandle += 4;
        table.pages[handle] = page;
        return handle;
    });
}

// Drops only the table's reference: a sheet that has already taken the page shares ownership and
// keeps it alive. Destroying the same handle twice fails the second time.
PLATFORM_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    return platformCall<BOOL>(FALSE, [&]() -> BOOL {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        if (!system.propertyPages().pages.erase(page)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return TRUE;
    });
}

namespace {

// The sheet's pages from the header: copies of its records, or the pages made for its handles
// (which go with the sheet once it has run). False, with the pages left as they were, when a
// handle names no page. Lock held.
bool takePages(WindowSystem& system, const PROPSHEETHEADERW& header, PropertySheetState& state,
               std::vector<HPROPSHEETPAGE>& handles) {
    for (UINT i = 0; i < header.nPages; ++i) {
        std::shared_ptr<PropertyPage> page;
        if (header.dwFlags & PSH_PROPSHEETPAGE) {
            page = std::make_shared<PropertyPage>();
            // An inline record has no handle, so its page stays out of the table and lives only as
            // long as the sheet's state.
            page->record = header.ppsp[i];
            if ((page->record.dwFlags & PSP_USETITLE) && page->record.pszTitle && !IS_INTRESOURCE(page->record.pszTitle))
                page->title = page->record.pszTitle;
            page->record.pszTitle = page->title.c_str();
        } else {
            auto& pages = system.propertyPages().pages;
            auto found = pages.find(header.phpage[i]);
            // The table has not been touched yet, so handles found earlier still work after a
            // refusal. The partly filled state is dropped by PropertySheetW.
            if (found == pages.end()) return false;
            page = found->second;
            handles.push_back(header.phpage[i]);
        }
        state.pages.push_back(page);
    }
    // Kept parallel to pages: the same index names a page and its window.
    state.pageWindows.assign(state.pages.size(), nullptr);
    return true;
}

// The sheet window, over the work area, owned by `owner`.
HWND createSheetWindow(WindowSystem& system, const PROPSHEETHEADERW& header, HWND owner) {
    WindowRequest request;
    request.className = kPropertySheetClass;
    request.style = WS_POPUP;
    request.parent = owner;
    request.instance = header.hInstance;
    {
        // The inner block ends the lock before createWindow runs. The mutex is a plain std::mutex,
        // which a thread must not lock twice.
        std::lock_guard lock(system.mutex());
        const RECT area = workArea(system.screen());
        request.x = area.left;
        request.y = area.top;
        request.width = area.right - area.left;
        request.height = area.bottom - area.top;
    }
    return createWindow(request);
}

// The caption of the header, as the callback leaves it.
std::u16string sheetTitle(const PROPSHEETHEADERW& header, PFNPROPSHEETCALLBACK callback, HWND sheet) {
    std::u16string title;
    if (header.pszCaption && !IS_INTRESOURCE(header.pszCaption)) title = header.pszCaption;
    if (!callback) return title;
    // The callback gets the caption in a writable buffer and may edit it or leave it alone, so the
    // header's text is the default.
    WCHAR buffer[kTitleCapacity] = {};
    copyText(title, buffer, static_cast<int>(kTitleCapacity));
    callback(sheet, PSCB_GETTITLE, reinterpret_cast<LPARAM>(buffer));
    // A callback that fills the buffer to the end still leaves a terminated string.
    buffer[kTitleCapacity - 1] = 0;
    return buffer;
}

// The modal loop until the sheet closes or goes; its result.
INT_PTR runSheet(WindowSystem& system, const std::shared_ptr<PropertySheetState>& state, HWND sheet) {
    // Two things end the loop: closeSheet setting closed, or the window vanishing by another way.
    // In the second case result keeps its initial 0 unless something has set it.
    runModalLoop([&] { return state->closed || !system.windows().find(sheet); }, nullptr);
    std::lock_guard lock(system.mutex());
    return state->result;
}

}  // namespace

// Takes the pages, creates and registers the window, shows the start page, then blocks in runSheet
// until the sheet ends. Failures on the way return -1.
PLATFORM_API INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
    return platformCall<INT_PTR>(-1, [&]() -> INT_PTR {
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
            // Pages are resolved before the callback or any window is involved, so a bad handle
            // leaves nothing to undo.
            std::lock_guard lock(system.mutex());
            if (!takePages(system, *header, *state, handles)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return -1;
            }
        }
        auto callback = (header->dwFlags & PSH_USECALLBACK) ? header->pfnCallback : nullptr;
        if (callback) callback(nullptr, PSCB_GETVERSION, 0);
        HWND owner = topLevelOf(header->hwndParent);
        // Stays in scope until the lambda returns, so it outlasts both destroyWindow calls below.
        ModalOwnerLock ownerLock(owner);
        HWND sheet = createSheetWindow(system, *header, owner);
        if (!sheet) return -1;
        state->sheet = sheet;
        // Both ordinary exits call release() first and then destroy the window themselves.
        DiscardOnUnwind discard(sheet);
        {
            std::lock_guard lock(system.mutex());
            // Registered before the callback and the first page run, so lookups by window handle
            // already find the state.
            system.sheets()[sheet] = state;
        }
        const std::u16string title = sheetTitle(*header, callback, sheet);
        if (LockedWindow window(sheet); window) window->text = title;
        if (callback) callback(sheet, PSCB_INITIALIZED, 0);
        // An index out of range falls back to the first page: 5 in a sheet of 3 pages becomes 0.
        UINT start = header->nStartPage < header->nPages ? header->nStartPage : 0;
        setVisible(sheet, true);
        if (!activatePage(state, static_cast<int>(start))) {
            discard.release();
            destroyWindow(sheet);
            return -1;
        }
        const INT_PTR result = runSheet(system, state, sheet);
        discard.release();
        destroyWindow(sheet);
        // The sheet has run: its pages go with it.
        std::lock_guard lock(system.mutex());
        // Only handles taken from phpage are listed here. The failure exits above skip this step
        // and leave them in the table.
        for (auto handle : handles) system.propertyPages().pages.erase(handle);
        return result;
    });
}
