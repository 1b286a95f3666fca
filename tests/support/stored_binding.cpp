/*
 * Writes a binding into the handheld's registry: the key first, then one value for each field that
 * is set. The PIN is the exception, as it becomes two values, its protected bytes and its length.
 */
#include "stored_binding.h"

#include <gtest/gtest.h>

#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "emulator/registry/registry.h"
#include "platform/kernel.h"

namespace pelmora::testing {

std::u16string bindingKeyPath(const std::u16string& keyName) {
    return std::u16string(STORE_DEVICE_KEY) + u"\\" + keyName;
}

void storeBinding(emu::Handheld& handheld, const StoredBinding& binding) {
    using namespace emu::registry;
    auto& registry = handheld.get<Registry>();
    const std::u16string path = bindingKeyPath(binding.keyName);
    registry.createKey(HKEY_LOCAL_MACHINE, path);
    auto set = [&](const char16_t* value, DWORD type, std::vector<BYTE> data) {
        registry.setValue(HKEY_LOCAL_MACHINE, path, value, type, std::move(data));
    };
    if (binding.name) set(STORE_VALUE_NAME, REG_SZ, stringData(*binding.name));
    if (binding.port) set(STORE_VALUE_PORT, REG_SZ, stringData(*binding.port));
    if (binding.pin) {
        DATA_BLOB blob{};
        // On failure this returns from the function, which must therefore return void; the name
        // and port are already written by then, the later values are not.
        ASSERT_TRUE(protectPin(binding.pin->data(), DWORD(binding.pin->size()), &blob));
        set(STORE_VALUE_PIN, REG_BINARY, {blob.pbData, blob.pbData + blob.cbData});
        // The blob's bytes were copied into a vector for set(), so they can be freed here.
        LocalFree(blob.pbData);
        set(STORE_VALUE_PIN_LENGTH, REG_DWORD, dwordData(DWORD(binding.pin->size())));
    }
    if (binding.serverChannel)
        set(STORE_VALUE_SERVER_CHANNEL, REG_DWORD, dwordData(*binding.serverChannel));
    if (binding.portHandle) set(STORE_VALUE_PORT_HANDLE, REG_DWORD, dwordData(*binding.portHandle));
}

}  // namespace pelmora::testing
