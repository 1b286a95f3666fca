// Where each key handle's enumeration stands, so that asking for index i + 1 right after index i
// continues after the entry found last instead of counting i + 1 entries again: a walk over a
// key costs the same at every step.
//
// A cursor is used only while the shared change counter has not moved since it was taken; any
// write in between sends the next step back to counting, which keeps the platform's index shift
// on delete exact.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/registry.h"
#include "tree_queries.h"

namespace pelmora::emu::registry {

enum class EnumerationKind { subkeys, values };

class EnumerationCursors {
public:
    // The id of the entry at `index - 1`, when this handle's last step of this kind found it
    // and nothing was written since `count`.
    std::optional<std::int64_t> previous(HKEY key, EnumerationKind kind, DWORD index,
                                         std::uint64_t count) const;
    void remember(HKEY key, EnumerationKind kind, DWORD index, std::int64_t id, std::uint64_t count);
    void forget(HKEY key);
    void forgetAll();

private:
    struct Cursor {
        DWORD index;
        std::int64_t id;
        std::uint64_t count;
    };
    using Where = std::pair<std::uintptr_t, EnumerationKind>;

    mutable std::mutex mutex_;
    std::map<Where, Cursor> cursors_;
};

}  // namespace pelmora::emu::registry
