// The property sheet: pages made from their templates as they are first shown, tabs at the
// bottom, modal on the calling thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "window.h"

namespace pelmora::emu::window {

// What CreatePropertySheetPageW keeps: a copy of the record and of its title.
struct PropertyPage {
    PROPSHEETPAGEW record{};
    std::u16string title;
};

class PropertySheetState {
public:
    HWND sheet = nullptr;
    DWORD flags = 0;
    std::vector<std::shared_ptr<PropertyPage>> pages;
    std::vector<HWND> pageWindows;  // null until a page is first shown
    int active = -1;
    bool closed = false;
    INT_PTR result = 0;
    RECT pageArea() const;
    // The tabs along the bottom of the sheet, each as wide as its title, on the screen.
    std::vector<RECT> tabRects() const;
};

// Shows page `index` of the sheet: the page shown until now learns it is hidden. False when
// the page cannot be made or the page shown refuses to go. Runs on the sheet's thread.
bool activatePage(const std::shared_ptr<PropertySheetState>& state, int index);

// The sheet's ok: the page shown hears PSN_KILLACTIVE, then every page made so far PSN_APPLY,
// in page order. False when a page keeps the sheet open: a non-zero DWL_MSGRESULT to
// PSN_KILLACTIVE, PSNRET_INVALID or PSNRET_INVALID_NOCHANGEPAGE (which also shows that page)
// to PSN_APPLY. Runs on the sheet's thread.
bool applySheet(const std::shared_ptr<PropertySheetState>& state);

// A tap on the sheet (client coordinates): on a tab, that page is shown. Runs on the sheet's
// thread.
void tapSheet(const std::shared_ptr<PropertySheetState>& state, POINT point);

// Lays the sheet and its pages out again for the screen as it is now, and tells the pages that
// the settings changed. Runs on the sheet's thread.
void relayoutSheet(const std::shared_ptr<PropertySheetState>& state);

}  // namespace pelmora::emu::window
