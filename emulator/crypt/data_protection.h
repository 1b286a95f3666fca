// Data protection on the handheld: blobs sealed with the device's own key. The component makes
// the key with the factory image; CryptProtectData and CryptUnprotectData (platform/crypt.h)
// read it at each call, so a key file that goes bad is noticed at once.
#pragma once

#include "core/handheld.h"

namespace pelmora::emu::crypt {

class DataProtection : public Component {
public:
    explicit DataProtection(Handheld& handheld) : handheld_(handheld) {}
    void makeFactoryImage() override;

private:
    Handheld& handheld_;
};

}  // namespace pelmora::emu::crypt
