/*
 * Keeps one module's resources in a flat vector that is searched from front to back. Entries go in
 * through add, then seal sorts them, and the find without a language relies on that order for its
 * last resort. Lookups return pointers into the vector, so a later add or seal can leave them
 * dangling or naming another entry.
 */
#include "resource_set.h"

#include <algorithm>
#include <tuple>

namespace pelmora::emu::resources {

namespace {
bool keyLess(const ResourceEntry& a, const ResourceEntry& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
}
}  // namespace

void ResourceSet::add(ResourceEntry entry) {
    for (const auto& existing : entries_)
        if (existing.type == entry.type && existing.name == entry.name &&
            existing.language == entry.language)
            throw MalformedResource("the same resource twice");
    entries_.push_back(std::move(entry));
}

void ResourceSet::seal() { std::stable_sort(entries_.begin(), entries_.end(), keyLess); }

ResourceSet::Lookup ResourceSet::find(const ResourceName& type, const ResourceName& name) const {
    const WORD preferred[] = {0x0000, userDefaultLanguage, 0x0409};
    Lookup found;
    for (WORD language : preferred) {
        // Only a missing language moves on to the next candidate. A missing type or name would be
        // missing for each of them, so it is reported at once.
        found = find(type, name, language);
        if (found.entry || found.miss != Miss::language) return found;
    }
    // The first present: entries are sorted, so the lowest language of that name.
    for (const auto& entry : entries_)
        if (entry.type == type && entry.name == name) return {&entry, Miss::none};
    return found;
}

ResourceSet::Lookup ResourceSet::find(const ResourceName& type, const ResourceName& name,
                                      WORD language) const {
    bool typeSeen = false, nameSeen = false;
    for (const auto& entry : entries_) {
        if (!(entry.type == type)) continue;
        typeSeen = true;
        if (!(entry.name == name)) continue;
        nameSeen = true;
        if (entry.language == language) return {&entry, Miss::none};
    }
    // The miss names the first level that failed: a known type without this name gives Miss::name.
    return {nullptr, !typeSeen ? Miss::type : !nameSeen ? Miss::name : Miss::language};
}

bool ResourceSet::owns(const void* entry) const {
    if (entries_.empty()) return false;
    const auto* first = entries_.data();
    const auto* candidate = static_cast<const ResourceEntry*>(entry);
    // Compare as addresses: a foreign pointer is not one of ours.
    const auto address = reinterpret_cast<uintptr_t>(candidate);
    const auto begin = reinterpret_cast<uintptr_t>(first);
    const auto end = reinterpret_cast<uintptr_t>(first + entries_.size());
    // The remainder test refuses an address inside the array that is not the start of an entry.
    return address >= begin && address < end && (address - begin) % sizeof(ResourceEntry) == 0;
}

}  // namespace pelmora::emu::resources
