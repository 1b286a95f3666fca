// The ACL links the stack holds open: one 16-bit handle per remote device, until the link is
// closed, the device leaves range or the radio goes off. Each BthCreateACLConnection to a
// device is one connection on its link and gets the link's handle; each BthCloseConnection of
// the handle ends one, and the link closes with the last.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::bluetooth {

class Links {
    struct Link {
        BT_ADDR address;
        unsigned connections;
    };

public:
    // The device's link, opened when it has none. nullopt when every handle is taken.
    struct Opened {
        WORD handle;
        bool fresh;
    };
    std::optional<Opened> open(BT_ADDR address);
    // Takes over a link of an earlier table with its handle and connections.
    void adopt(WORD handle, BT_ADDR address, unsigned connections) {
        byHandle_[handle] = Link{address, connections};
    }
    // One connection of the link ends: its device, and whether that was the link's last (the
    // link is closed then); nullopt for a handle that names none.
    struct Closed {
        BT_ADDR address;
        bool ended;
    };
    std::optional<Closed> close(WORD handle);
    // The connections the link holds, 0 when it is closed.
    unsigned connections(WORD handle) const;
    // Closes the device's link; its handle, if it had one.
    std::optional<WORD> closeTo(BT_ADDR address);
    // Closes every link; the devices they went to.
    std::vector<BT_ADDR> closeAll();

    std::optional<WORD> handleOf(BT_ADDR address) const;
    std::size_t size() const { return byHandle_.size(); }

private:
    // Handles of the platform's range, 0x0001 to 0x0EFF, given out in turn.
    static constexpr WORD firstHandle = 0x0001, lastHandle = 0x0EFF;
    std::map<WORD, Link> byHandle_;
    WORD nextHandle_ = firstHandle;
};

}  // namespace pelmora::emu::bluetooth
