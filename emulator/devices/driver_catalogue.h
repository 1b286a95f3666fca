// The drivers the handheld has, by library file name.
#pragma once

#include <memory>
#include <string_view>

#include "driver.h"

namespace pelmora::emu::devices {

// A fresh instance of the driver whose file name matches `fileName` (compared without regard
// to case); null when the handheld has no such driver.
std::unique_ptr<Driver> makeDriver(std::u16string_view fileName);

}  // namespace pelmora::emu::devices
