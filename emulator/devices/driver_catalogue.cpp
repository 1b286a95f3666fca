#include "driver_catalogue.h"

#include <functional>
#include <utility>

#include "bluetooth_port_driver.h"
#include "infrared_port_driver.h"
#include "serial_driver.h"

namespace pelmora::emu::devices {

namespace {

char16_t foldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

template <class T>
std::pair<std::u16string_view, std::function<std::unique_ptr<Driver>()>> entry() {
    return {T::file, [] { return std::make_unique<T>(); }};
}

}  // namespace

bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

std::unique_ptr<Driver> makeDriver(std::u16string_view fileName) {
    static const std::pair<std::u16string_view, std::function<std::unique_ptr<Driver>()>>
        catalogue[] = {entry<SerialDriver>(), entry<InfraredPortDriver>(),
                       entry<BluetoothPortDriver>()};
    for (const auto& [file, make] : catalogue)
        if (sameNameIgnoringCase(file, fileName)) return make();
    return nullptr;
}

}  // namespace pelmora::emu::devices
