#include "links.h"

namespace pelmora::emu::bluetooth {

std::optional<Links::Opened> Links::open(BT_ADDR address) {
    if (auto existing = handleOf(address)) return Opened{*existing, false};
    for (unsigned tries = 0; tries <= lastHandle - firstHandle; ++tries) {
        const WORD handle = nextHandle_;
        nextHandle_ = handle == lastHandle ? firstHandle : WORD(handle + 1);
        if (byHandle_.emplace(handle, address).second) return Opened{handle, true};
    }
    return std::nullopt;
}

std::optional<BT_ADDR> Links::close(WORD handle) {
    auto found = byHandle_.find(handle);
    if (found == byHandle_.end()) return std::nullopt;
    const BT_ADDR address = found->second;
    byHandle_.erase(found);
    return address;
}

std::optional<WORD> Links::closeTo(BT_ADDR address) {
    auto handle = handleOf(address);
    if (handle) byHandle_.erase(*handle);
    return handle;
}

std::vector<BT_ADDR> Links::closeAll() {
    std::vector<BT_ADDR> devices;
    for (const auto& [handle, address] : byHandle_) devices.push_back(address);
    byHandle_.clear();
    return devices;
}

std::optional<WORD> Links::handleOf(BT_ADDR address) const {
    for (const auto& [handle, device] : byHandle_)
        if (device == address) return handle;
    return std::nullopt;
}

}  // namespace pelmora::emu::bluetooth
