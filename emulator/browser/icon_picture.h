// Icons of the handheld as PNG pictures: the image of an icon that suits the size drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/resources.h"
#include "resources/icon.h"

namespace pelmora::emu::browser {

// The image nearest `pixels` wide (a larger one before a smaller one), as PNG. Throws
// std::invalid_argument for an icon without images.
std::string iconPng(const resources::Icon& icon, int pixels);

// The icon behind a handle the open handheld handed out (LoadIconW), as PNG; nothing for a
// handle that names no icon now.
std::optional<std::string> handheldIconPng(HICON handle, int pixels);

}  // namespace pelmora::emu::browser
