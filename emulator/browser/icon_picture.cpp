/*
 * Picks one image of an icon and encodes it as PNG at that image's own size, without scaling it to
 * the size asked for.
 */
#include "icon_picture.h"

#include <stdexcept>

#include "screen_render/icon_image.h"
#include "screen_render/png_image.h"
#include "resources/resource_modules.h"

namespace pelmora::emu::browser {

std::string iconPng(const resources::Icon& icon, int pixels) {
    const resources::IconImage* best = screen_render::nearestIconImage(icon, pixels);
    if (!best) throw std::invalid_argument("an icon without images");
    return screen_render::encodePng(best->width, best->height, best->pixels);
}

std::optional<std::string> handheldIconPng(HICON handle, int pixels) {
    auto& modules = Handheld::current().get<resources::ResourceModules>();
    const auto icon = modules.iconCopy(handle);
    // An icon without images is answered with nothing here, since iconPng would throw for it.
    if (!icon || icon->images.empty()) return std::nullopt;
    return iconPng(*icon, pixels);
}

}  // namespace pelmora::emu::browser
