#include "bluetooth_port_driver.h"

#include <cstring>

namespace pelmora::emu::devices {

bool BluetoothPortDriver::init(DWORD_PTR context) {
    if (context == 0) return false;
    std::memcpy(&record_, reinterpret_cast<const void*>(context), sizeof record_);
    return true;
}

}  // namespace pelmora::emu::devices
