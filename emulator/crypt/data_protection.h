// Data protection on the handheld: blobs sealed with the device's own key. The component makes
// the key with the factory image and checks it when the handheld is opened; CryptProtectData and
// CryptUnprotectData (platform/crypt.h) read it at each call, so a key file that goes bad is
// noticed at once.
//
// A key is made only while the registry holds no protected value: a new key would leave every
// stored PIN unreadable, so a root whose key is missing then stops with one line instead.
#pragma once

#include "handheld/handheld.h"
#include "device_key.h"

namespace pelmora::emu::crypt {

class DataProtection : public Component {
public:
    // Throws KeyFileError when the key file is damaged, open to others, or missing while the
    // registry holds protected values.
    explicit DataProtection(Handheld& handheld);
    void makeFactoryImage() override;

    // The key for one call; throws KeyFileError as the constructor does.
    void readKey(DeviceKey& key);

private:
    bool registryHoldsProtectedValues();

    Handheld& handheld_;
};

}  // namespace pelmora::emu::crypt
