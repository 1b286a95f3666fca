// The resources of one module, whatever carried them (a PE file or the .res bytes inside one of
// our shared libraries): entries by type, name and language, each with its bytes.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "byte_reader.h"
#include "resource_name.h"

namespace pelmora::emu::resources {

struct ResourceEntry {
    ResourceName type;
    ResourceName name;
    WORD language = 0;
    ByteSpan data;
};

// The user's default language on the handheld.
inline constexpr WORD userDefaultLanguage = 0x0409;

class ResourceSet {
public:
    // `storage` holds the bytes the entries point into; carriers that live elsewhere (a loaded
    // library's read-only data) leave it empty.
    explicit ResourceSet(std::vector<uint8_t> storage = {}) : storage_(std::move(storage)) {}
    ResourceSet(const ResourceSet&) = delete;
    ResourceSet& operator=(const ResourceSet&) = delete;

    ByteSpan storage() const { return storage_; }

    // Refuses a second entry of the same type, name and language. Call seal() when done.
    void add(ResourceEntry entry);
    // Orders the entries as the platform's resource tree does.
    void seal();

    const std::vector<ResourceEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

    enum class Miss { none, type, name, language };
    struct Lookup {
        const ResourceEntry* entry = nullptr;
        Miss miss = Miss::none;
    };
    // The language is chosen in this order: neutral, the user's default language, U.S.
    // English, then the first present (the lowest number).
    Lookup find(const ResourceName& type, const ResourceName& name) const;
    Lookup find(const ResourceName& type, const ResourceName& name, WORD language) const;

    // Whether `entry` is one of this set's entries (for handles handed back by callers).
    bool owns(const void* entry) const;

private:
    std::vector<uint8_t> storage_;
    std::vector<ResourceEntry> entries_;
};

}  // namespace pelmora::emu::resources
