// SDP data elements as they travel: a header byte (type descriptor in bits 7-3, size index in
// bits 2-0), for the sizes 5-7 a big-endian length of 1, 2 or 4 bytes, then the value. Reading
// never goes past the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/base.h"

namespace pelmora::emu::sdp {

enum ElementTypeCode : BYTE {
    nilType = 0,
    unsignedType = 1,
    signedType = 2,
    uuidType = 3,
    textType = 4,
    booleanType = 5,
    sequenceType = 6,
    alternativeType = 7,
    urlType = 8,
};

struct Element {
    BYTE typeCode = 0;
    BYTE sizeIndex = 0;
    std::size_t headerBytes = 0;
    std::size_t valueBytes = 0;
    std::span<const BYTE> value;  // the value's bytes, inside the buffer read

    std::size_t totalBytes() const { return headerBytes + valueBytes; }
    bool isContainer() const { return typeCode == sequenceType || typeCode == alternativeType; }
};

// The element at the start of `bytes`: nothing when its header is not one SDP allows (a type
// with a size it cannot have, a reserved type) or header or value run past the end.
std::optional<Element> readElement(std::span<const BYTE> bytes);

// Whether `bytes` is a run of whole elements, nested ones inside their containers exactly. On
// failure, the offset of the first byte found wrong.
struct StreamCheck {
    bool valid = true;
    std::size_t errorOffset = 0;
};
StreamCheck checkStream(std::span<const BYTE> bytes);

// Big-endian unsigned value of up to 8 bytes.
std::uint64_t bigEndian(std::span<const BYTE> bytes);

}  // namespace pelmora::emu::sdp
