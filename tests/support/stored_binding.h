// A binding key of the device store, written straight into a handheld's registry as the applet
// leaves one. Values left empty are not written.
#pragma once

#include <optional>
#include <string>

#include "emulator/handheld/handheld.h"
#include "platform/base.h"

namespace pelmora::testing {

struct StoredBinding {
    std::u16string keyName;                    // "0012ab34cd56(1)"
    std::optional<std::u16string> name;        // "Name"
    std::optional<std::u16string> port;        // "Port"
    std::optional<DWORD> serverChannel;        // "ServerChannel"
    std::optional<DWORD> portHandle;           // "PortHandle"
    std::optional<std::string> pin;            // "pin", protected, with its "pinlen"
};

// The registry path of a binding key below HKEY_LOCAL_MACHINE.
std::u16string bindingKeyPath(const std::u16string& keyName);

// Creates the key and writes its values; a failure fails the running test.
void storeBinding(emu::Handheld& handheld, const StoredBinding& binding);

}  // namespace pelmora::testing
