// The drivers the handheld has, by library file name.
#pragma once

#include <memory>
#include <string_view>

#include "driver.h"

namespace pelmora::emu::devices {

// A fresh instance of the driver whose file name matches `fileName` (compared without regard
// to case); null when the handheld has no such driver.
std::unique_ptr<Driver> makeDriver(std::u16string_view fileName);

// Case-insensitive comparison of ASCII letters; other characters compare as they are.
bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace pelmora::emu::devices
