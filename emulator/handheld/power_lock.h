// The lock of a device root held by the one command that powers it on (run, script, install,
// uninstall), for as long as it runs. Commands that only open the registry (reg import and
// export) take none: the registry is shared, as on the device.
#pragma once

#include "device_root.h"

namespace pelmora::emu {

class PowerLock {
public:
    // Throws RootError naming the process that holds the lock.
    explicit PowerLock(const DeviceRoot& root);
    ~PowerLock();
    PowerLock(const PowerLock&) = delete;
    PowerLock& operator=(const PowerLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace pelmora::emu
