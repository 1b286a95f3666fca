/*
 * Switches between the pages of a property sheet, lets them apply their changes and fits them to a
 * new work area. A page's dialog is created when the page is first activated and is afterwards
 * hidden and shown again. `pages` and `pageWindows` share their indexes, with a null handle for a
 * page not made yet, and `active` is negative while no page is active. Questions go to a page as
 * WM_NOTIFY, and its answer is read from the window's messageResult.
 */
#include "property_sheet.h"

#include <map>

#include "kernel/platform_call.h"
#include "builtin_classes.h"
#include "dialog_manager.h"
#include "hit_test.h"
#include "text_metrics.h"
#include "message_pump.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

namespace {
// A page's template: handed over in memory, or a dialog resource of the page's module.
std::optional<resources::DialogTemplate> pageTemplate(const PropertyPage& page) {
    if (page.record.dwFlags & PSP_DLGINDIRECT) return dialogAt(page.record.pResource);
    return dialogResource(page.record.hInstance, page.record.pszTemplate);
}

void notifyPage(HWND page, HWND sheet, UINT code) {
    NMHDR header{sheet, 0, code};
    sendMessage(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

// A page that is gone reads as 0, the same as one that raises no objection.
LONG_PTR messageResultOf(HWND page) {
    LockedWindow window(page);
    return window ? window->messageResult : 0;
}
}  // namespace

RECT PropertySheetState::pageArea() const {
    auto& system = WindowSystem::current();
    auto window = system.windows().find(sheet);
    if (!window) return {};
    RECT client = clientRect(*window);
    // The tabs take the bottom strip. The max keeps the area from turning inside out: a client
    // height of 10 with tabs of 20 gives an empty area.
    client.bottom = std::max<LONG>(client.top, client.bottom - system.screen().tabHeight());
    return client;
}

// Screen rectangles in page order, laid from the left edge. Titles 30 and 40 wide with a scaled
// padding of 12 give tabs from 0 to 42 and from 42 to 94. Takes no lock; tapSheet calls it with
// the mutex held.
std::vector<RECT> PropertySheetState::tabRects() const {
    auto& system = WindowSystem::current();
    auto window = system.windows().find(sheet);
    std::vector<RECT> rects;
    if (!window) return rects;
    auto& screen = system.screen();
    const RECT area = screenRect(*window);
    int left = area.left;
    for (auto& page : pages) {
        const int width = textWidth(page->title, screen.fontPixels()) + screen.scaled(12);
        rects.push_back(RECT{left, area.bottom - screen.tabHeight(), left + width, area.bottom});
        left += width;
    }
    return rects;
}

void tapSheet(const std::shared_ptr<PropertySheetState>& state, POINT point) {
    int tab = -1;
    {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        auto window = system.windows().find(state->sheet);
        if (!window) return;
        const RECT area = screenRect(*window);
        // The point arrives relative to the sheet's corner, while the tabs are in screen
        // coordinates.
        const POINT at{area.left + point.x, area.top + point.y};
        const auto rects = state->tabRects();
        for (size_t i = 0; i < rects.size(); ++i)
            if (contains(rects[i], at)) tab = static_cast<int>(i);
    }
    if (tab >= 0) activatePage(state, tab);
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
        // Cleared first, so that an answer left over from an earlier notification is not taken for
        // a refusal.
        if (LockedWindow window(oldPage); window) window->messageResult = 0;
        notifyPage(oldPage, state->sheet, PSN_KILLACTIVE);
        // Any nonzero answer refuses the change; nothing has been altered yet, so the old page
        // stays visible and active.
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
            LockedWindow window(newPage);
            // Kept under the page's index, so the next activation reuses this window instead of
            // creating another.
            state->pageWindows[static_cast<size_t>(index)] = newPage;
            if (window) window->text = page->title;
        }
        sendMessage(newPage, WM_SIZE, SIZE_RESTORED, MAKELPARAM(area.right - area.left, area.bottom - area.top));
    }
    {
        std::lock_guard lock(system.mutex());
        // Set before PSN_SETACTIVE goes out, so code run by that notification already finds the
        // new index.
        state->active = index;
    }
    notifyPage(newPage, state->sheet, PSN_SETACTIVE);
    setVisible(newPage, true);
    sendMessage(newPage, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    return true;
}

// Asks the active page first, then applies page by page and stops at the first refusal. If pages 0
// and 2 exist and 2 refuses, page 0 has already applied and the result is false. The handles are
// copied because the pages run without the mutex.
bool applySheet(const std::shared_ptr<PropertySheetState>& state) {
    auto& system = WindowSystem::current();
    HWND activePage = nullptr;
    std::vector<HWND> pages;
    {
        std::lock_guard lock(system.mutex());
        if (state->active >= 0) activePage = state->pageWindows[static_cast<size_t>(state->active)];
        for (HWND page : state->pageWindows)
            if (page) pages.push_back(page);
    }
    const auto answer = [&](HWND page, UINT code) {
        if (LockedWindow window(page); window) window->messageResult = 0;
        notifyPage(page, state->sheet, code);
        return messageResultOf(page);
    };
    // The page shown may keep the sheet open (its data is not valid).
    if (activePage && answer(activePage, PSN_KILLACTIVE)) return false;
    // Every page that was made applies its changes, in page order; a page that answers
    // PSNRET_INVALID keeps the sheet open, and PSNRET_INVALID_NOCHANGEPAGE also shows it.
    for (HWND page : pages) {
        const LONG_PTR result = answer(page, PSN_APPLY);
        // Anything but PSNRET_NOERROR keeps the sheet open, not just the two invalid codes.
        if (result == PSNRET_NOERROR) continue;
        if (result == PSNRET_INVALID_NOCHANGEPAGE) {
            int index = -1;
            {
                std::lock_guard lock(system.mutex());
                // `pages` leaves out those never made, so a position in it is not a page index;
                // the real one is looked up here.
                for (size_t i = 0; i < state->pageWindows.size(); ++i)
                    if (state->pageWindows[i] == page) index = static_cast<int>(i);
            }
            if (index >= 0) activatePage(state, index);
        }
        return false;
    }
    return true;
}

void relayoutSheet(const std::shared_ptr<PropertySheetState>& state) {
    std::vector<HWND> pages;
    RECT area;
    {
        LockedWindow window(state->sheet);
        if (!window) return;
        // Must precede pageArea, which works from the sheet's window.
        window->rect = workArea(window.system().screen());
        area = state->pageArea();
        for (HWND page : state->pageWindows)
            if (page) pages.push_back(page);
    }
    // Hidden pages are moved too, because activatePage does not resize a page that already exists.
    for (HWND page : pages) {
        MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        sendMessage(page, WM_WININICHANGE, 0, 0);
    }
}

}  // namespace pelmora::emu::window
