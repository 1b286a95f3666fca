/*
 * Checks the device key when the component is constructed, and makes one when none exists and
 * nothing depends on it. Sealed values in the registry decide: with them, a lost or unreadable key
 * is an error.
 */
#include "data_protection.h"

#include "registry/registry.h"

namespace pelmora::emu::crypt {

namespace {
RegisterComponent<DataProtection> registration{boot_order::dataProtection};
}  // namespace

// Every sealed blob begins with the same four bytes (sealed_blob.h).
constexpr const char* findSealedValue =
    "SELECT 1 FROM registry_value WHERE substr(data, 1, 4) = x'50445042' LIMIT 1";

DataProtection::DataProtection(Handheld& handheld) : handheld_(handheld) {
    // The key is dropped when the constructor ends; an exception from readKey stops the
    // construction.
    DeviceKey key;
    readKey(key);
}

void DataProtection::makeFactoryImage() { DeviceKey::makeIfMissing(handheld_.root().keyFile()); }

bool DataProtection::registryHoldsProtectedValues() {
    // Runs during construction, so the registry must be available by then.
    auto& store = handheld_.get<registry::Registry>().store();
    return store.read([&] { return store.statement(findSealedValue).step(); });
}

void DataProtection::readKey(DeviceKey& key) {
    const auto file = handheld_.root().keyFile();
    const auto pinsLost = [&](const std::string& cause) {
        return KeyFileError("the stored PINs cannot be read: " + cause +
                            "; to start afresh, remove the device root " +
                            handheld_.root().folder().string() + " or give another --root");
    };
    try {
        if (DeviceKey::load(file, key)) return;
    } catch (const KeyFileExposedError&) {
        throw;  // the key is whole: once it is the owner's alone, it serves again
    } catch (const KeyFileError& error) {
        // Without sealed values nothing is lost, and the plain error goes on.
        if (registryHoldsProtectedValues()) throw pinsLost(error.what());
        throw;
    }
    // A new key could not open values sealed with the old one, so this test must come before
    // loadOrMake.
    if (registryHoldsProtectedValues()) throw pinsLost("the key file " + file.string() + " is missing");
    DeviceKey::loadOrMake(file, key);
}

}  // namespace pelmora::emu::crypt
