// The PINs the stack holds: for each remote device the PIN bytes and length last handed over.
// Tests and scripts compare against it; nothing here ever prints a PIN.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/base.h"

namespace pelmora::emu::bluetooth {

struct HeldPin {
    int length = 0;
    std::array<std::uint8_t, 16> bytes{};  // as handed over, the bytes after `length` included
};

class PinStore {
public:
    void set(BT_ADDR address, const HeldPin& pin);
    // False when it held none for the address.
    bool remove(BT_ADDR address);
    void clear();

    bool holdsAny(BT_ADDR address) const;
    // True when the stack holds exactly `pin` (its bytes and its length) for the address.
    bool holds(BT_ADDR address, std::string_view pin) const;
    // For tests that check every byte handed over.
    std::optional<HeldPin> held(BT_ADDR address) const;
    // How many PINs were handed over in this power cycle, to any address.
    unsigned handovers() const;

private:
    mutable std::mutex mutex_;
    std::map<BT_ADDR, HeldPin> pins_;
    unsigned handovers_ = 0;
};

}  // namespace pelmora::emu::bluetooth
