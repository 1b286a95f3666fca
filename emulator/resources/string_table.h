// String tables: string n lives in block n / 16 + 1 at position n % 16; the block holds 16
// length-prefixed UTF-16 strings, an empty one being a missing string.
#pragma once

#include <optional>

#include "byte_reader.h"
#include "platform/base.h"

namespace pelmora::emu::resources {

inline constexpr unsigned stringsPerBlock = 16;
inline WORD stringBlockId(unsigned stringId) { return static_cast<WORD>(stringId / stringsPerBlock + 1); }

// Where a string lies in its block.
struct StringSpan {
    size_t offset = 0;  // of the first character, in bytes from the start of the block
    size_t length = 0;  // in characters
};

// The string at `position` (0 to 15) of `block`; nothing when it is empty. Throws
// MalformedResource when the block ends before it.
std::optional<StringSpan> findInStringBlock(ByteSpan block, unsigned position);

}  // namespace pelmora::emu::resources
