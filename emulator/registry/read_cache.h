// What this process last read of the registry, kept while the shared change counter says no
// process has written since: a repeated RegQueryValueExW or RegOpenKeyExW then costs no SQLite
// call.
//
// A lookup is remembered whole (a key's existence together with the value or subkey found in
// it), so that an answer from the cache is always one the registry gave at one moment. Each
// answer is remembered under the count taken before it was read, and everything is forgotten
// as soon as the count moves. The cache is bounded; when full, it starts again empty.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "change_counter.h"
#include "tree_queries.h"

namespace pelmora::emu::registry {

class ReadCache {
public:
    static constexpr std::size_t maxEntries = 4096;
    static constexpr std::size_t maxValueBytes = 4096;

    explicit ReadCache(const ChangeCounter& counter) : counter_(counter) {}

    // Off, every lookup reads; for measuring the reads themselves.
    void setEnabled(bool enabled);

    // `read` runs when the cache cannot answer; `folded` is the folded name or path.
    ValueLookup value(KeyId key, std::u16string_view folded, const std::function<ValueLookup()>& read);
    PathLookup path(KeyId base, std::u16string_view folded, const std::function<PathLookup()>& read);

private:
    struct Name {
        KeyId key;
        std::u16string folded;
        bool operator==(const Name&) const = default;
    };
    struct NameHash {
        std::size_t operator()(const Name& name) const {
            return std::hash<std::u16string>{}(name.folded) ^ (std::hash<KeyId>{}(name.key) * 31);
        }
    };
    template <class Result>
    using Entries = std::unordered_map<Name, Result, NameHash>;

    template <class Result>
    Result lookup(Entries<Result>& entries, KeyId key, std::u16string_view folded,
                  const std::function<Result()>& read);
    // Forgets everything when the count moved; under mutex_.
    void catchUp(std::uint64_t count);

    const ChangeCounter& counter_;
    std::mutex mutex_;
    bool enabled_ = true;
    std::uint64_t count_ = 0;
    Entries<ValueLookup> values_;
    Entries<PathLookup> paths_;
};

}  // namespace pelmora::emu::registry
