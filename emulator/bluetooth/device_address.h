// Bluetooth device addresses as people write them: six pairs of hex digits joined by colons.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base.h"

namespace pelmora::emu::bluetooth {

// "00:12:ab:34:cd:56" (either case); nullopt for anything else.
std::optional<BT_ADDR> parseColonAddress(std::string_view text);
// Lower case, as the device shows it.
std::string formatColonAddress(BT_ADDR address);
// "0012ab34cd56", the form of the `ports` listing.
std::string formatPlainAddress(BT_ADDR address);

}  // namespace pelmora::emu::bluetooth
