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

// Big-endian unsigned value of up to 8 bytes.
inline std::uint64_t bigEndian(std::span<const BYTE> bytes) {
    std::uint64_t value = 0;
    for (BYTE b : bytes) value = (value << 8) | b;
    return value;
}

// The value bytes of each header byte, for the types and sizes 0-4 SDP allows; -1 for a
// header that takes its length from the bytes after it (text, sequence, alternative, URL with
// sizes 5-7), -2 for one SDP does not allow (a type with a size it cannot have, a reserved type).
struct HeaderTable {
    signed char valueBytes[256];
    constexpr HeaderTable() : valueBytes{} {
        for (int header = 0; header < 256; ++header) {
            const int type = header >> 3, size = header & 7;
            const bool lengthPrefixed = type == textType || type == sequenceType ||
                                        type == alternativeType || type == urlType;
            int bytes = -2;
            if (size >= 5) {
                if (lengthPrefixed) bytes = -1;
            } else if (type == nilType) {
                if (size == 0) bytes = 0;
            } else if (type == booleanType) {
                if (size == 0) bytes = 1;
            } else if (type == unsignedType || type == signedType) {
                bytes = 1 << size;
            } else if (type == uuidType) {
                if (size == 1 || size == 2 || size == 4) bytes = 1 << size;
            }
            valueBytes[header] = static_cast<signed char>(bytes);
        }
    }
};
inline constexpr HeaderTable headerTable;

// The element at the start of `bytes`: nothing when its header is not one SDP allows or
// header or value run past the end. Inline, as a parse reads every element two or three times.
inline std::optional<Element> readElement(std::span<const BYTE> bytes) {
    if (bytes.empty()) return std::nullopt;
    const BYTE header = bytes[0];
    const int fixedBytes = headerTable.valueBytes[header];
    if (fixedBytes == -2) return std::nullopt;
    Element element;
    element.typeCode = header >> 3;
    element.sizeIndex = header & 0x07;
    if (fixedBytes >= 0) {
        element.headerBytes = 1;
        element.valueBytes = std::size_t(fixedBytes);
    } else {
        const std::size_t lengthBytes = std::size_t(1) << (element.sizeIndex - 5);
        if (bytes.size() < 1 + lengthBytes) return std::nullopt;
        element.headerBytes = 1 + lengthBytes;
        element.valueBytes = bigEndian(bytes.subspan(1, lengthBytes));
    }
    if (element.valueBytes > bytes.size() - element.headerBytes) return std::nullopt;
    element.value = bytes.subspan(element.headerBytes, element.valueBytes);
    return element;
}

// Whether `bytes` is a run of whole elements, nested ones inside their containers exactly. On
// failure, the offset of the first byte found wrong.
struct StreamCheck {
    bool valid = true;
    std::size_t errorOffset = 0;
};
StreamCheck checkStream(std::span<const BYTE> bytes);

}  // namespace pelmora::emu::sdp
