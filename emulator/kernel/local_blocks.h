// How many blocks of LocalAlloc are not given back with LocalFree yet, in the whole handheld:
// what a test checks to see that a program frees what it allocated.
#pragma once

#include <atomic>
#include <cstddef>

namespace pelmora::emu::kernel {

class LocalBlocks {
public:
    static void allocated() { live_.fetch_add(1, std::memory_order_relaxed); }
    static void freed() { live_.fetch_sub(1, std::memory_order_relaxed); }
    static long live() { return live_.load(std::memory_order_relaxed); }

private:
    static std::atomic<long> live_;
};

}  // namespace pelmora::emu::kernel
