// The screen drawn into its own pixels from the screen's view (the window system's snapshot
// with its navigation bar, as screen_view.h makes it), as the device draws it: the navigation
// bar, the windows in z-order with their controls, the property sheets' tabs, the menu bars
// with their soft keys and the input-panel button, menus, message boxes and the wait cursor.
// Every text that does not fit its control is listed with where it is.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas.h"
#include "png_image.h"

namespace pelmora::emu::screen_render {

struct Overflow {
    std::string window;   // the top-level window's title (or kind) it is in
    std::string control;  // "button 1015", "list view 1011 header 2", "tab 1", "soft key 0"
    std::string text;
    Rect rect;            // the control's part the text had to fit
};

struct RenderOptions {
    bool poweredOn = true;
    std::string clock;    // the navigation bar's clock, "hh:mm"; none drawn when empty
    std::string date;     // the Today screen's date line
    // The image of a control panel item's icon nearest `pixels` wide; nothing for none.
    std::function<std::optional<Picture>(std::size_t item, int pixels)> itemIcon;
};

struct ScreenPicture {
    Canvas canvas;
    std::vector<Overflow> overflows;
};

ScreenPicture renderScreen(const nlohmann::json& view, const RenderOptions& options);

// The open handheld's screen, with its control panel's icons; `clock` and `date` as above.
ScreenPicture renderCurrentScreen(std::string clock, std::string date);

// 0xFF alpha added: the picture as encodePng takes it.
std::vector<std::uint32_t> opaque(const Canvas& canvas);

}  // namespace pelmora::emu::screen_render
