#include "data_protection.h"

#include "device_key.h"

namespace pelmora::emu::crypt {

namespace {
RegisterComponent<DataProtection> registration{boot_order::dataProtection};
}  // namespace

void DataProtection::makeFactoryImage() { DeviceKey::makeIfMissing(handheld_.root().keyFile()); }

}  // namespace pelmora::emu::crypt
