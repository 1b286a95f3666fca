// The open handheld's screen: its view, and its control panel's icons from the modules that
// hold them.
#include "handheld/handheld.h"
#include "hosts/control_panel_host.h"
#include "resources/resource_modules.h"
#include "screen_painter.h"
#include "screen_view.h"

namespace pelmora::emu::screen_render {

namespace {

std::optional<Picture> itemIcon(Handheld& handheld, std::size_t index, int pixels) {
    const auto items = handheld.get<hosts::ControlPanelHost>().items();
    if (index >= items.size() || !items[index].icon) return std::nullopt;
    const auto icon = handheld.get<resources::ResourceModules>().iconCopy(items[index].icon);
    if (!icon || icon->images.empty()) return std::nullopt;
    // The image of the size drawn, else the smallest larger one, else the largest.
    const resources::IconImage* best = nullptr;
    for (const auto& image : icon->images) {
        const auto better = [pixels](const resources::IconImage& a, const resources::IconImage& b) {
            const bool aFits = a.width >= pixels, bFits = b.width >= pixels;
            if (aFits != bFits) return aFits;
            if (a.width != b.width) return aFits ? a.width < b.width : a.width > b.width;
            return a.bitCount > b.bitCount;
        };
        if (!best || better(image, *best)) best = &image;
    }
    return Picture{best->width, best->height, best->pixels};
}

}  // namespace

ScreenPicture renderCurrentScreen(std::string clock, std::string date) {
    auto& handheld = Handheld::current();
    RenderOptions options;
    options.poweredOn = handheld.running();
    options.clock = std::move(clock);
    options.date = std::move(date);
    options.itemIcon = [&handheld](std::size_t index, int pixels) { return itemIcon(handheld, index, pixels); };
    return renderScreen(options.poweredOn ? currentScreenView() : nlohmann::json::object(), options);
}

}  // namespace pelmora::emu::screen_render
