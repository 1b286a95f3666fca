// What the COM objects and the task allocator have handed out and not yet had back, for the
// whole process, so that a test can show that every object was released and every block freed.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelmora::emu::com {

struct ComUsage {
    std::size_t liveObjects = 0;
    std::size_t liveAllocations = 0;
    std::size_t liveBytes = 0;
    // CoTaskMemFree of a block the allocator never handed out (or handed out and had back).
    std::size_t foreignFrees = 0;

    bool clean() const { return liveObjects == 0 && liveAllocations == 0 && foreignFrees == 0; }
};

class ComAccounting {
public:
    static ComAccounting& instance();

    // `kind` is text that lasts as long as the program (a literal), known by its address.
    void objectMade(std::string_view kind);
    void objectGone(std::string_view kind);

    // Null when the allocation limit is used up or memory is short.
    void* allocate(std::size_t bytes);
    // False (and nothing freed) for a block that is not live.
    bool free(void* block);

    ComUsage usage() const;
    // Objects alive now, by kind ("SdpStream", "SdpRecord", "SdpNodeContainer").
    std::map<std::string, std::size_t> liveObjectsByKind() const;

    // Lets `count` more allocations succeed and fails every later one; nullopt lifts the limit.
    void limitAllocations(std::optional<std::size_t> count);

private:
    // The live objects of one kind, known by the address of its name. Slots are taken once and
    // never given back, so that counting takes no lock.
    struct KindSlot {
        std::atomic<const char*> name{nullptr};
        std::size_t nameLength = 0;
        std::atomic<std::size_t> live{0};
    };
    static constexpr std::size_t kindSlots = 64;
    KindSlot& slotOf(std::string_view kind);

    mutable std::mutex mutex_;
    KindSlot kinds_[kindSlots];
    std::unordered_map<void*, std::size_t> blocks_;
    std::size_t liveBytes_ = 0;
    std::size_t foreignFrees_ = 0;
    std::optional<std::size_t> allocationsLeft_;
};

}  // namespace pelmora::emu::com
