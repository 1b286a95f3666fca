// Device handles: 32-bit, non-zero, and never handed out twice by one device root, not even in
// different power cycles or runs of the emulator, so that a handle stored in an earlier power
// cycle can never name a device of this one.
//
// The next free handle lives in a small file of the device root. Each power cycle reserves a
// block of handles by moving that mark on, durably, before it hands out the first of them; a
// cycle that uses up its block reserves the next.
#pragma once

#include <cstdint>
#include <filesystem>

namespace pelmora::emu::devices {

class HandleSequence {
public:
    static constexpr std::uint32_t first = 0x00010000u;
    static constexpr std::uint32_t blockSize = 256;
    // Handles stay below this, so none reads as -1 when stored as a 32-bit value.
    static constexpr std::uint32_t limit = 0xFFFFFF00u;

    explicit HandleSequence(std::filesystem::path stateFile) : stateFile_(std::move(stateFile)) {}

    // At boot: the handles of earlier power cycles are retired. Never throws: when the mark
    // cannot be written the block is used all the same.
    void startPowerCycle();
    // A handle no one has had before.
    std::uint32_t next();

private:
    void reserveBlock(std::uint32_t from);

    std::filesystem::path stateFile_;
    std::uint32_t next_ = 0;
    std::uint32_t reservedEnd_ = 0;  // the block is [next_, reservedEnd_)
};

}  // namespace pelmora::emu::devices
