// The open handheld's screen: its view, and its control panel's icons from the modules that
// hold them.
#include "handheld/handheld.h"
#include "hosts/control_panel_host.h"
#include "resources/resource_modules.h"
#include "icon_image.h"
#include "screen_painter.h"
#include "screen_view.h"

namespace pelmora::emu::screen_render {

namespace {

// Gives nothing for an index past the list, an item without an icon or an icon without images; the
// painter then draws the name alone.
std::optional<Picture> itemIcon(Handheld& handheld, std::size_t index, int pixels) {
    const auto items = handheld.get<hosts::ControlPanelHost>().items();
    if (index >= items.size() || !items[index].icon) return std::nullopt;
    const auto icon = handheld.get<resources::ResourceModules>().iconCopy(items[index].icon);
    if (!icon || icon->images.empty()) return std::nullopt;
    // Not null here, since an icon without images has already returned.
    const resources::IconImage* best = nearestIconImage(*icon, pixels);
    return Picture{best->width, best->height, best->pixels};
}

}  // namespace

ScreenPicture renderCurrentScreen(std::string clock, std::string date) {
    auto& handheld = Handheld::current();
    RenderOptions options;
    options.poweredOn = handheld.running();
    options.clock = std::move(clock);
    options.date = std::move(date);
    // The callback holds a reference to the handheld and serves just this one render.
    options.itemIcon = [&handheld](std::size_t index, int pixels) { return itemIcon(handheld, index, pixels); };
    // When the power is off the view is not asked for; the empty object makes renderScreen fall
    // back to 240 by 320.
    return renderScreen(options.poweredOn ? currentScreenView() : nlohmann::json::object(), options);
}

}  // namespace pelmora::emu::screen_render
