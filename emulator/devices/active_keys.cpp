/*
 * Keeps the registry's list of activated devices, turning registry exceptions into Win32 status
 * codes. Each change runs in one transaction that first creates the Active key if needed, so a
 * body can count on its parent being there. The running number has no lock of its own;
 * DeviceManager calls in with its mutex held.
 */
#include "active_keys.h"

#include <cstdio>

#include "registry/key_paths.h"
#include "registry/registry.h"
#include "registry/registry_error.h"
#include "registry/store_schema.h"

namespace pelmora::emu::devices {

namespace {

using registry::KeyId;
using registry::TreeQueries;

const std::u16string activePath = activeKeyPath;

// Each change of Drivers\Active is one transaction that is not waited onto the disk: the keys
// describe this power cycle only, and the next boot clears them.
template <class Body>
LONG changeActiveKeys(Body&& body) {
    // Only these two registry exceptions become codes; others reach the caller, which must be
    // ready for both.
    try {
        auto& registry = registry::Registry::current();
        registry.writeUnsynced([&](TreeQueries& tree) {
            body(tree, registry::createPath(tree, registry::schema::localMachineId, activePath).key);
        });
        return ERROR_SUCCESS;
    } catch (const registry::RegistryError& error) {
        return error.code();
    } catch (const registry::StoreError&) {
        return ERROR_CANTWRITE;
    }
}

}  // namespace

// Numbering restarts even if the registry change fails. The loop asks for a subkey afresh after
// each deletion, until none is left.
LONG ActiveKeys::clear() {
    nextNumber_ = 1;
    return changeActiveKeys([](TreeQueries& tree, KeyId active) {
        while (auto first = tree.subkeyAt(active, {})) tree.deleteTree(first->id);
    });
}

LONG ActiveKeys::add(const std::u16string& deviceName, std::uint32_t handle,
                     const std::u16string& builtInKey, std::u16string& keyName) {
    char digits[16];
    // The number is used up even when the write below fails. The format pads but does not cut: 3
    // gives "03", 100 gives "100".
    std::snprintf(digits, sizeof digits, "%02u", nextNumber_++);
    keyName.assign(digits, digits + std::char_traits<char>::length(digits));
    // All of the key or nothing: one transaction.
    return changeActiveKeys([&](TreeQueries& tree, KeyId active) {
        const KeyId key = registry::createPath(tree, active, keyName).key;
        const auto name = registry::stringData(deviceName);
        tree.setValue(key, u"Name", REG_SZ, name);
        tree.setValue(key, u"Hnd", REG_DWORD, registry::dwordData(handle));
        if (!builtInKey.empty()) tree.setValue(key, u"Key", REG_SZ, registry::stringData(builtInKey));
    });
}

LONG ActiveKeys::remove(const std::u16string& keyName) {
    return changeActiveKeys([&](TreeQueries& tree, KeyId active) {
        // A key that is already gone counts as success.
        if (auto key = tree.subkey(active, keyName)) tree.deleteTree(*key);
    });
}

}  // namespace pelmora::emu::devices
