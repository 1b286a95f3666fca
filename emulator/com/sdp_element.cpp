/*
 * Decodes SDP element headers and checks whole streams of them. readElement is the one place that
 * judges a header and its bounds; checkStream walks a buffer with it, entering containers by way
 * of a stack of end offsets.
 */
#include "sdp_element.h"

#include <vector>

namespace pelmora::emu::sdp {

namespace {

// The value size of the fixed sizes 0-4, by type; 0 where the type cannot have that size.
bool fixedSizeAllowed(BYTE typeCode, BYTE sizeIndex) {
    switch (typeCode) {
    case nilType:
    case booleanType:
        return sizeIndex == 0;
    case unsignedType:
    case signedType:
        return sizeIndex <= 4;
    case uuidType:
        // The index is a power of two: 1, 2 and 4 mean UUIDs of 2, 4 and 16 bytes.
        return sizeIndex == 1 || sizeIndex == 2 || sizeIndex == 4;
    default:
        return false;
    }
}

bool lengthPrefixed(BYTE typeCode) {
    return typeCode == textType || typeCode == sequenceType || typeCode == alternativeType ||
           typeCode == urlType;
}

}  // namespace

std::uint64_t bigEndian(std::span<const BYTE> bytes) {
    std::uint64_t value = 0;
    for (BYTE b : bytes) value = (value << 8) | b;
    return value;
}

std::optional<Element> readElement(std::span<const BYTE> bytes) {
    if (bytes.empty()) return std::nullopt;
    Element element;
    // For example 0x35 is type 6, a sequence, with size index 5, so one length byte follows.
    element.typeCode = bytes[0] >> 3;
    element.sizeIndex = bytes[0] & 0x07;
    if (element.sizeIndex <= 4) {
        if (!fixedSizeAllowed(element.typeCode, element.sizeIndex)) return std::nullopt;
        element.headerBytes = 1;
        // Nil has index 0 like a one-byte value, but carries no value at all.
        element.valueBytes = element.typeCode == nilType ? 0 : std::size_t(1) << element.sizeIndex;
    } else {
        if (!lengthPrefixed(element.typeCode)) return std::nullopt;
        const std::size_t lengthBytes = std::size_t(1) << (element.sizeIndex - 5);
        if (bytes.size() < 1 + lengthBytes) return std::nullopt;
        element.headerBytes = 1 + lengthBytes;
        element.valueBytes = bigEndian(bytes.subspan(1, lengthBytes));
    }
    // Subtracting cannot wrap, since the header is known to fit by now; adding a length read from
    // the bytes to the header size could.
    if (element.valueBytes > bytes.size() - element.headerBytes) return std::nullopt;
    element.value = bytes.subspan(element.headerBytes, element.valueBytes);
    return element;
}

// Without recursion: a stack of the containers still open, each with where it ends.
StreamCheck checkStream(std::span<const BYTE> bytes) {
    std::vector<std::size_t> openEnds{bytes.size()};
    std::size_t offset = 0;
    while (!openEnds.empty()) {
        if (offset == openEnds.back()) {
            openEnds.pop_back();
            continue;
        }
        // The view stops at the innermost open container, so a child that overruns its parent
        // fails even when more bytes follow.
        auto element = readElement(bytes.subspan(offset, openEnds.back() - offset));
        if (!element) return {false, offset};
        if (element->isContainer()) {
            // Only the header is stepped over, so the children are read next. For 35 03 09 00 01,
            // end 5 is pushed and offset becomes 2; the three-byte integer brings it to 5, where
            // both ends are popped.
            openEnds.push_back(offset + element->totalBytes());
            offset += element->headerBytes;
        } else {
            offset += element->totalBytes();
        }
    }
    return {};
}

}  // namespace pelmora::emu::sdp
