/*
 * Keeps the table from link handles to devices, with a count of connections on each link. open()
 * shares an existing link or takes a new handle, close() undoes one open(), and closeTo() and
 * closeAll() remove links whatever their count.
 */
#include "links.h"

namespace pelmora::emu::bluetooth {

std::optional<Links::Opened> Links::open(BT_ADDR address) {
    for (auto& [handle, link] : byHandle_)
        if (link.address == address) {
            ++link.connections;
            return Opened{handle, false};
        }
    // Tries each handle of the range at most once, so a full table ends in nullopt.
    for (unsigned tries = 0; tries <= lastHandle - firstHandle; ++tries) {
        const WORD handle = nextHandle_;
        // After 0x0EFF comes 0x0001. Moving on even from a free handle keeps a closed link's
        // handle from being given out again straight away.
        nextHandle_ = handle == lastHandle ? firstHandle : WORD(handle + 1);
        // emplace leaves an occupied handle untouched and reports false, and the search goes on.
        if (byHandle_.emplace(handle, Link{address, 1}).second) return Opened{handle, true};
    }
    return std::nullopt;
}

std::optional<Links::Closed> Links::close(WORD handle) {
    auto found = byHandle_.find(handle);
    if (found == byHandle_.end()) return std::nullopt;
    const BT_ADDR address = found->second.address;
    // From 2 connections to 1 the link stays open; from 1 to 0 it is erased, which is why the
    // address was copied beforehand.
    if (--found->second.connections > 0) return Closed{address, false};
    byHandle_.erase(found);
    return Closed{address, true};
}

unsigned Links::connections(WORD handle) const {
    auto found = byHandle_.find(handle);
    return found == byHandle_.end() ? 0 : found->second.connections;
}

std::optional<WORD> Links::closeTo(BT_ADDR address) {
    auto handle = handleOf(address);
    if (handle) byHandle_.erase(*handle);
    return handle;
}

std::vector<BT_ADDR> Links::closeAll() {
    std::vector<BT_ADDR> devices;
    for (const auto& [handle, link] : byHandle_) devices.push_back(link.address);
    byHandle_.clear();
    return devices;
}

std::optional<WORD> Links::handleOf(BT_ADDR address) const {
    for (const auto& [handle, link] : byHandle_)
        if (link.address == address) return handle;
    return std::nullopt;
}

}  // namespace pelmora::emu::bluetooth
