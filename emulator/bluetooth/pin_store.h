// The PINs the stack holds: for each remote device the PIN bytes and length last handed over.
// The stack keeps them across power cycles until they are revoked, in a file of the device
// root (mode 0600) that nothing shows. Tests and scripts compare against it; nothing here ever
// prints a PIN.
#pragma once

#include <array>
#include <filesystem>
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
    // The PINs kept in `file` (none when it is missing), kept there from now on. A file that
    // does not read whole holds none. Throws std::runtime_error when a change cannot be kept.
    void attach(std::filesystem::path file);
    // Forgets the file and what it held (the stack goes off); the file stays.
    void detach();

    void set(BT_ADDR address, const HeldPin& pin);
    // False when it held none for the address.
    bool remove(BT_ADDR address);
    // Every PIN revoked, in the file too.
    void clear();

    bool holdsAny(BT_ADDR address) const;
    // True when the stack holds exactly `pin` (its bytes and its length) for the address.
    bool holds(BT_ADDR address, std::string_view pin) const;
    // For tests that check every byte handed over.
    std::optional<HeldPin> held(BT_ADDR address) const;
    // How many PINs were handed over in this power cycle, to any address.
    unsigned handovers() const;

private:
    // Writes every PIN to the file; the caller holds mutex_.
    void keep() const;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::map<BT_ADDR, HeldPin> pins_;
    unsigned handovers_ = 0;
};

}  // namespace pelmora::emu::bluetooth
