#include "read_cache.h"

namespace pelmora::emu::registry {

namespace {

bool worthKeeping(const ValueLookup& lookup) {
    return !lookup.value || lookup.value->data.size() <= ReadCache::maxValueBytes;
}
bool worthKeeping(const PathLookup&) { return true; }

}  // namespace

void ReadCache::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    values_.clear();
    paths_.clear();
}

void ReadCache::catchUp(std::uint64_t count) {
    if (count == count_) return;
    values_.clear();
    paths_.clear();
    count_ = count;
}

template <class Result>
Result ReadCache::lookup(Entries<Result>& entries, KeyId key, std::u16string_view folded,
                         const std::function<Result()>& read) {
    if (!counter_.usable()) return read();
    // Taken before reading, so that the answer is at least as new as the count it is kept under.
    const std::uint64_t count = counter_.current();
    Name name{key, std::u16string(folded)};
    bool enabled = true;
    {
        std::lock_guard lock(mutex_);
        enabled = enabled_;
        catchUp(count);
        if (auto found = entries.find(name); enabled && found != entries.end()) return found->second;
    }
    Result result = read();
    if (!enabled || !worthKeeping(result)) return result;
    std::lock_guard lock(mutex_);
    if (count_ != count) return result;
    if (values_.size() + paths_.size() >= maxEntries) {
        values_.clear();
        paths_.clear();
    }
    entries.emplace(std::move(name), result);
    return result;
}

ValueLookup ReadCache::value(KeyId key, std::u16string_view folded,
                             const std::function<ValueLookup()>& read) {
    return lookup<ValueLookup>(values_, key, folded, read);
}

PathLookup ReadCache::path(KeyId base, std::u16string_view folded,
                           const std::function<PathLookup()>& read) {
    return lookup<PathLookup>(paths_, base, folded, read);
}

}  // namespace pelmora::emu::registry
