/*
 * Keeps the position of the last enumeration step, keyed by the pair of handle value and kind, so
 * subkeys and values of one handle advance independently. A finished step stores its position and
 * the following step asks for it; a step at the same index overwrites it. One mutex guards the map
 * for all threads.
 */
#include "enumeration_cursors.h"

namespace pelmora::emu::registry {

namespace {

std::uintptr_t handleValue(HKEY key) { return reinterpret_cast<std::uintptr_t>(key); }

}  // namespace

std::optional<std::int64_t> EnumerationCursors::previous(HKEY key, EnumerationKind kind,
                                                          DWORD index, std::uint64_t count) const {
    if (index == 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto found = cursors_.find({handleValue(key), kind});
    if (found == cursors_.end()) return std::nullopt;
    const Cursor& cursor = found->second;
    // A cursor at index 4 serves a request for index 5 under an equal count; asking for 4 again or
    // for 6 gives nullopt. The early return for index 0 also keeps a cursor at 0xFFFFFFFF, whose
    // index + 1 wraps to 0, from matching.
    if (cursor.count != count || cursor.index + 1 != index) return std::nullopt;
    return cursor.id;
}

void EnumerationCursors::remember(HKEY key, EnumerationKind kind, DWORD index, std::int64_t id,
                                  std::uint64_t count) {
    std::lock_guard lock(mutex_);
    cursors_[{handleValue(key), kind}] = Cursor{index, id, count};
}

void EnumerationCursors::forget(HKEY key) {
    std::lock_guard lock(mutex_);
    cursors_.erase({handleValue(key), EnumerationKind::subkeys});
    cursors_.erase({handleValue(key), EnumerationKind::values});
}

void EnumerationCursors::forgetAll() {
    std::lock_guard lock(mutex_);
    cursors_.clear();
}

}  // namespace pelmora::emu::registry
