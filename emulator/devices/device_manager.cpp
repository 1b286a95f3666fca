/*
 * Owns the table of running devices and keeps it in step with the Active keys in the registry.
 * Power-on clears old keys, opens the manager for registration and then sends each built-in driver
 * through the same registerDevice path that other callers use. A registration goes through name
 * check, driver init, handle, Active key, table and start, in that order. One mutex guards the
 * table, the running flag, the handles and the key numbering, and is held across the drivers'
 * init, start and deinit calls.
 */
#include "device_manager.h"

#include "kernel/modules.h"

#include <algorithm>

#include "built_in_drivers.h"
#include "driver_catalogue.h"
#include "text/case_folding.h"

namespace pelmora::emu::devices {

namespace {

RegisterComponent<DeviceManager> registration{boot_order::deviceManager};

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool isValidPrefix(std::u16string_view prefix) {
    return prefix.size() == 3 && std::all_of(prefix.begin(), prefix.end(), isAsciiLetter);
}

}  // namespace

DeviceManager::DeviceManager(Handheld& handheld)
    : handheld_(handheld), handles_(handheld.root().folder() / "device-handles") {}

DeviceManager::~DeviceManager() = default;

void DeviceManager::makeFactoryImage() { writeFactoryDrivers(); }

void DeviceManager::powerOn() {
    {
        // The lock covers only this block, because registerDevice, reached through
        // startBuiltInDrivers, takes the mutex itself. running_ must be true by then or each
        // built-in driver would be refused.
        std::lock_guard lock(mutex_);
        // Keys a crash left behind name devices that no longer exist.
        activeKeys_.clear();
        handles_.startPowerCycle();
        running_ = true;
    }
    hostPorts_.start();
    startBuiltInDrivers();
}

void DeviceManager::powerOff() {
    std::lock_guard lock(mutex_);
    // Cleared under the lock, so a registration that was waiting for the mutex is refused and adds
    // nothing to a table being emptied.
    running_ = false;
    // Devices stop in the reverse of the order in which they were registered.
    for (auto device = devices_.rbegin(); device != devices_.rend(); ++device) {
        device->driver->deinit();
        if (!device->activeKeyName.empty()) activeKeys_.remove(device->activeKeyName);
    }
    devices_.clear();
    // Results of the single removals are ignored, so this sweeps up any key that one of them left
    // behind.
    activeKeys_.clear();
}

void DeviceManager::startBuiltInDrivers() {
    for (const auto& builtIn : readBuiltInDrivers()) {
        try {
            // Built-in drivers get 0 as their context; the registry path passed last is what earns
            // them an Active key.
            registerDevice(builtIn.prefix, builtIn.index, builtIn.dll, 0, builtIn.key);
        } catch (const RegistrationError&) {
            // One driver that does not start keeps no other from starting.
        }
    }
}

std::uint32_t DeviceManager::registerDevice(std::u16string_view prefix, DWORD index,
                                            std::u16string_view library, DWORD_PTR context,
                                            const std::u16string& builtInKey) {
    if (!isValidPrefix(prefix))
        throw RegistrationError(ERROR_INVALID_PARAMETER, "the prefix is not three letters");
    // The name has room for one digit: prefix "COM" and index 5 give "COM5:", whereas 10 would
    // give a character past '9'.
    if (index > 9) throw RegistrationError(ERROR_INVALID_PARAMETER, "the index is above 9");
    std::u16string name(prefix);
    name += char16_t(u'0' + index);
    name += u':';

    std::lock_guard lock(mutex_);
    if (!running_) throw RegistrationError(ERROR_NOT_READY, "the device manager is not running");
    // Case is ignored, so "com5:" collides with a registered "COM5:".
    for (const auto& device : devices_)
        if (equalsIgnoringAsciiCase(device.name, name))
            throw RegistrationError(ERROR_DEVICE_IN_USE, "the name is in use");

    // A driver is a module of the platform: one made missing does not load.
    auto driver = handheld_.get<kernel::Modules>().moduleMissing(library) ? nullptr
                                                                          : makeDriver(library);
    if (!driver) throw RegistrationError(ERROR_MOD_NOT_FOUND, "no such driver");
    if (!driver->init(context))
        throw RegistrationError(ERROR_OPEN_FAILED, "the driver refused its context");

    // Drawn only after init succeeds, so a refused driver uses up no handle.
    const std::uint32_t handle = handles_.next();
    std::u16string keyName;
    LONG status = ERROR_SUCCESS;
    // add() can fail by status or by exception. The driver is already initialised at this point,
    // so both ways out must call deinit.
    try {
        if (!builtInKey.empty()) status = activeKeys_.add(name, handle, builtInKey, keyName);
    } catch (...) {
        driver->deinit();
        throw;
    }
    if (status != ERROR_SUCCESS) {
        driver->deinit();
        throw RegistrationError(DWORD(status), "the Active key cannot be written");
    }
    devices_.push_back({std::move(name), handle, std::move(keyName), std::move(driver)});
    // The locals were moved from on the line above, so the name and driver have to be reached
    // through the table entry.
    devices_.back().driver->start(devices_.back().name);
    return handle;
}

bool DeviceManager::deregisterDevice(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    auto device = std::find_if(devices_.begin(), devices_.end(),
                               [&](const Device& d) { return d.handle == handle; });
    // Handle 0 is refused outright, whatever the table holds.
    if (handle == 0 || device == devices_.end()) return false;
    // The device is gone from the table first, so a failing registry cannot keep it half alive.
    Device leaving = std::move(*device);
    // Erasing destroys the entry, so the device was moved out first to keep its driver and key
    // name usable below.
    devices_.erase(device);
    leaving.driver->deinit();
    if (!leaving.activeKeyName.empty()) activeKeys_.remove(leaving.activeKeyName);
    return true;
}

std::vector<ActiveDevice> DeviceManager::activeDevices() const {
    std::lock_guard lock(mutex_);
    std::vector<ActiveDevice> listing;
    // hostTerminal() can wait for a Bluetooth port's terminal to be made, so a listing may block,
    // and other calls that need the mutex wait with it.
    for (const auto& device : devices_)
        listing.push_back({device.name, device.handle, std::u16string(device.driver->fileName()),
                           device.activeKeyName.empty()
                               ? std::u16string()
                               : std::u16string(activeKeyPath) + u"\\" + device.activeKeyName,
                           device.driver->portRecord(), device.driver->hostTerminal()});
    return listing;
}

}  // namespace pelmora::emu::devices
