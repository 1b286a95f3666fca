#include "driver_catalogue.h"

#include <functional>
#include <utility>

#include "bluetooth_port_driver.h"
#include "infrared_port_driver.h"
#include "serial_driver.h"
#include "text/case_folding.h"

namespace pelmora::emu::devices {

namespace {

template <class T>
std::pair<std::u16string_view, std::function<std::unique_ptr<Driver>()>> entry() {
    return {T::file, [] { return std::make_unique<T>(); }};
}

}  // namespace

std::unique_ptr<Driver> makeDriver(std::u16string_view fileName) {
    static const std::pair<std::u16string_view, std::function<std::unique_ptr<Driver>()>>
        catalogue[] = {entry<SerialDriver>(), entry<InfraredPortDriver>(),
                       entry<BluetoothPortDriver>()};
    for (const auto& [file, make] : catalogue)
        if (equalsIgnoringAsciiCase(file, fileName)) return make();
    return nullptr;
}

}  // namespace pelmora::emu::devices
