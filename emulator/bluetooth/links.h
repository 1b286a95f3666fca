// The ACL links the stack holds open: one 16-bit handle per remote device, until the link is
// closed, the device leaves range or the radio goes off.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::bluetooth {

class Links {
public:
    // The device's link, opened when it has none. nullopt when every handle is taken.
    struct Opened {
        WORD handle;
        bool fresh;
    };
    std::optional<Opened> open(BT_ADDR address);
    // Takes over a link of an earlier table with its handle.
    void adopt(WORD handle, BT_ADDR address) { byHandle_[handle] = address; }
    // The device of a closed link; nullopt for a handle that names none.
    std::optional<BT_ADDR> close(WORD handle);
    // Closes the device's link; its handle, if it had one.
    std::optional<WORD> closeTo(BT_ADDR address);
    // Closes every link; the devices they went to.
    std::vector<BT_ADDR> closeAll();

    std::optional<WORD> handleOf(BT_ADDR address) const;
    std::size_t size() const { return byHandle_.size(); }

private:
    // Handles of the platform's range, 0x0001 to 0x0EFF, given out in turn.
    static constexpr WORD firstHandle = 0x0001, lastHandle = 0x0EFF;
    std::map<WORD, BT_ADDR> byHandle_;
    WORD nextHandle_ = firstHandle;
};

}  // namespace pelmora::emu::bluetooth
