// A registry operation that ends with one of the platform's error codes. Thrown inside the
// emulator only; the platform functions turn it into their return value.
#pragma once

#include <stdexcept>
#include <string>

#include "kernel/platform_call.h"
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

// The registry's rows at the platform boundary: a RegistryError is its code, a failure of the
// registry file itself is `storeFailure` (ERROR_CANTREAD for the functions that only read,
// ERROR_CANTWRITE for those that write), and memory running out is ERROR_OUTOFMEMORY.
const kernel::ErrorTable& registryErrors(LONG storeFailure);

}  // namespace pelmora::emu::registry
