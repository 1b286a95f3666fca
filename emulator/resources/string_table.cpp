/*
 * Walks a string block prefix by prefix, since strings vary in size and nothing indexes them;
 * lengths count 16-bit units, so each skip is twice the length in bytes.
 */
#include "string_table.h"

namespace pelmora::emu::resources {

std::optional<StringSpan> findInStringBlock(ByteSpan block, unsigned position) {
    if (position >= stringsPerBlock) return std::nullopt;
    ByteReader reader(block);
    for (unsigned i = 0; i < position; ++i) reader.skip(size_t{reader.u16()} * 2);
    const size_t length = reader.u16();
    if (length > reader.remaining() / 2) throw MalformedResource("string runs past its block");
    if (length == 0) return std::nullopt;
    return StringSpan{reader.offset(), length};
}

}  // namespace pelmora::emu::resources
