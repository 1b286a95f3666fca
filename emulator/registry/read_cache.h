// What this process last read of the registry, kept while the shared change counter says no
// process has written since: a repeated RegQueryValueExW or RegOpenKeyExW then costs no SQLite
// call.
//
// A lookup is remembered whole (a key's existence together with the value or subkey found in
// it), so that an answer from the cache is always one the registry gave at one moment. Each
// answer is remembered under the count taken before it was read, and everything is forgotten
// as soon as the count moves. The cache is bounded; when full, it starts again empty.
#pragma once

#include <atomic>
#include <cstdint>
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

    // `read` runs when the cache cannot answer; `folded` is the folded name or path. The value
    // is handed to `use` where it is kept, so that an answer from the cache copies its data
    // once, into the caller's buffer; `use` runs under the cache's lock and must be quick.
    template <class Read, class Use>
    auto value(KeyId key, std::u16string_view folded, Read&& read, Use&& use) {
        return lookup<ValueLookup>(values_, key, folded, read, use);
    }
    template <class Read>
    PathLookup path(KeyId base, std::u16string_view folded, Read&& read) {
        auto same = [](const PathLookup& found) { return found; };
        return lookup<PathLookup>(paths_, base, folded, read, same);
    }

private:
    struct Name {
        KeyId key;
        std::u16string folded;
    };
    // A name looked for, which needs no copy of its text.
    struct NameView {
        KeyId key;
        std::u16string_view folded;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(const NameView& name) const {
            return std::hash<std::u16string_view>{}(name.folded) ^ (std::hash<KeyId>{}(name.key) * 31);
        }
        std::size_t operator()(const Name& name) const { return (*this)(NameView{name.key, name.folded}); }
    };
    struct NameEqual {
        using is_transparent = void;
        static NameView view(const Name& name) { return {name.key, name.folded}; }
        static NameView view(const NameView& name) { return name; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return view(a).key == view(b).key && view(a).folded == view(b).folded;
        }
    };
    template <class Result>
    using Entries = std::unordered_map<Name, Result, NameHash, NameEqual>;

    template <class Result, class Read, class Use>
    auto lookup(Entries<Result>& entries, KeyId key, std::u16string_view folded, Read& read, Use& use) {
        // Off, or with no counter to trust, the cache is not asked at all.
        if (!enabled_.load(std::memory_order_relaxed) || !counter_.usable()) return use(read());
        // Taken before reading, so that the answer is at least as new as the count it is kept
        // under.
        const std::uint64_t count = counter_.current();
        {
            std::lock_guard lock(mutex_);
            catchUp(count);
            if (auto found = entries.find(NameView{key, folded}); found != entries.end())
                return use(found->second);
        }
        Result result = read();
        if (worthKeeping(result)) remember(entries, Name{key, std::u16string(folded)}, result, count);
        return use(result);
    }
    static bool worthKeeping(const ValueLookup& lookup) {
        return !lookup.value || lookup.value->data.size() <= maxValueBytes;
    }
    static bool worthKeeping(const PathLookup&) { return true; }
    // Keeps what was read under `count`, unless the count moved meanwhile.
    template <class Result>
    void remember(Entries<Result>& entries, Name name, const Result& result, std::uint64_t count) {
        std::lock_guard lock(mutex_);
        if (count_ != count || !enabled_.load(std::memory_order_relaxed)) return;
        if (values_.size() + paths_.size() >= maxEntries) {
            values_.clear();
            paths_.clear();
        }
        entries.emplace(std::move(name), result);
    }
    // Forgets everything when the count moved; under mutex_.
    void catchUp(std::uint64_t count);

    const ChangeCounter& counter_;
    std::mutex mutex_;
    std::atomic<bool> enabled_{true};
    std::uint64_t count_ = 0;
    Entries<ValueLookup> values_;
    Entries<PathLookup> paths_;
};

}  // namespace pelmora::emu::registry
