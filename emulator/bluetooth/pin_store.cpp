#include "pin_store.h"

#include <cstring>

#include "kernel/locked_copy.h"

namespace pelmora::emu::bluetooth {

void PinStore::set(BT_ADDR address, const HeldPin& pin) {
    std::lock_guard lock(mutex_);
    pins_[address] = pin;
    ++handovers_;
}

bool PinStore::remove(BT_ADDR address) {
    std::lock_guard lock(mutex_);
    return pins_.erase(address) > 0;
}

void PinStore::clear() {
    std::lock_guard lock(mutex_);
    pins_.clear();
    handovers_ = 0;
}

bool PinStore::holdsAny(BT_ADDR address) const {
    std::lock_guard lock(mutex_);
    return pins_.count(address) > 0;
}

bool PinStore::holds(BT_ADDR address, std::string_view pin) const {
    std::lock_guard lock(mutex_);
    auto found = pins_.find(address);
    if (found == pins_.end() || found->second.length < 0) return false;
    const auto length = std::size_t(found->second.length);
    return length == pin.size() && std::memcmp(found->second.bytes.data(), pin.data(), length) == 0;
}

std::optional<HeldPin> PinStore::held(BT_ADDR address) const {
    return kernel::lockedCopy(mutex_, pins_, address);
}

unsigned PinStore::handovers() const {
    std::lock_guard lock(mutex_);
    return handovers_;
}

}  // namespace pelmora::emu::bluetooth
