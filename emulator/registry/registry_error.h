// A registry operation that ends with one of the platform's error codes. Thrown inside the
// emulator only; the platform functions turn it into their return value.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/base.h"

namespace pelmora::emu::registry {

class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(LONG code)
        : std::runtime_error("registry error " + std::to_string(code)), code_(code) {}
    LONG code() const { return code_; }

private:
    LONG code_;
};

}  // namespace pelmora::emu::registry
