// A count of the registry's committed writes, shared by every process that opens the same
// registry file, so that a process can tell without asking SQLite whether what it remembers of
// the registry may have changed.
//
// It is one 64-bit word in a small file next to the registry (`registry.db-changes`), mapped
// into memory. A writer bumps it after each commit; a reader takes it before it reads, so what
// it read is at least as new as the count it remembers with it. A file that cannot be mapped
// leaves the counter unusable: every read then goes to SQLite.
#pragma once

#include <cstdint>
#include <filesystem>

namespace pelmora::emu::registry {

class ChangeCounter {
public:
    explicit ChangeCounter(const std::filesystem::path& registryFile);
    ~ChangeCounter();
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;

    static std::filesystem::path fileFor(const std::filesystem::path& registryFile);

    bool usable() const { return word_ != nullptr; }
    // The count now; 0 while unusable.
    std::uint64_t current() const;
    void bump();

private:
    std::uint64_t* word_ = nullptr;
};

}  // namespace pelmora::emu::registry
