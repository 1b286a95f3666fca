/*
 * Turns a caller's restriction BLOB into a checked request and cuts a device's whole SDP answer
 * down to what that request asks for. read copies the fixed head out, checks it and keeps the
 * UUIDs and attribute ranges; answer then parses the records, filters them by kind and encodes the
 * result again. Both sides compare UUIDs in one 16-byte big-endian form, so the size a UUID was
 * written in does not matter. The parsed records are views into the answer's bytes and must not
 * outlive them.
 */
#include "sdp_restriction.h"

#include <algorithm>
#include <cstring>

#include "bluetooth/sdp/sdp_element.h"
#include "bluetooth/sdp/sdp_encoder.h"
#include "platform/sdp.h"

namespace pelmora::emu::bluetooth {

namespace {

using Bytes = std::vector<BYTE>;

// 0000xxxx-0000-1000-8000-00805F9B34FB: the UUID a 16- or 32-bit one stands for.
SdpRestriction::Uuid widened(DWORD shortValue) {
    // 0x1101 gives 00 00 11 01 and then the twelve fixed bytes of the base UUID.
    return {BYTE(shortValue >> 24), BYTE(shortValue >> 16), BYTE(shortValue >> 8), BYTE(shortValue),
            0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
}

// Data1 to Data3 are integers in host order, so they are shifted out high byte first; Data4 is
// already a byte sequence and is copied. The twelve base bytes that widened filled in are all
// overwritten.
SdpRestriction::Uuid fromGuid(const GUID& guid) {
    SdpRestriction::Uuid out = widened(guid.Data1);
    out[4] = BYTE(guid.Data2 >> 8);
    out[5] = BYTE(guid.Data2);
    out[6] = BYTE(guid.Data3 >> 8);
    out[7] = BYTE(guid.Data3);
    std::memcpy(out.data() + 8, guid.Data4, 8);
    return out;
}

// Looks at the entry's type as well as its UUID, so an entry that names a type with a zero UUID
// does not count as the end of the list.
bool allZero(const SdpQueryUuid& entry) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&entry);
    return std::all_of(bytes, bytes + sizeof entry, [](BYTE b) { return b == 0; });
}

// The elements directly inside a container's value, or nothing when they do not fill it.
std::optional<std::vector<sdp::Element>> children(std::span<const BYTE> value) {
    std::vector<sdp::Element> out;
    while (!value.empty()) {
        auto element = sdp::readElement(value);
        if (!element) return std::nullopt;
        out.push_back(*element);
        value = value.subspan(element->totalBytes());
    }
    return out;
}

// The element's own bytes, header and value.
std::span<const BYTE> whole(const sdp::Element& element) {
    // Steps back from the value to the header, which works because the value is a view into the
    // buffer just behind its header.
    return std::span<const BYTE>(element.value.data() - element.headerBytes, element.totalBytes());
}

// Every UUID anywhere inside `bytes`, as SDP matches a pattern against a record. Walked with a
// stack of its own: a record given as bytes may nest as deep as its length allows.
void collectUuids(std::span<const BYTE> bytes, std::vector<SdpRestriction::Uuid>& out) {
    std::vector<std::span<const BYTE>> pending{bytes};
    while (!pending.empty()) {
        std::span<const BYTE> rest = pending.back();
        pending.pop_back();
        while (!rest.empty()) {
            auto element = sdp::readElement(rest);
            // The rest of this span has no known element boundary, so it is dropped; the spans
            // still pending are walked.
            if (!element) break;
            if (element->typeCode == sdp::uuidType) {
                if (element->valueBytes == 16) {
                    SdpRestriction::Uuid uuid;
                    std::copy(element->value.begin(), element->value.end(), uuid.begin());
                    out.push_back(uuid);
                } else {
                    // A short UUID is widened here so that 0x1101 in a record equals the same
                    // class written out in 128 bits.
                    out.push_back(widened(DWORD(sdp::bigEndian(element->value))));
                }
            } else if (element->isContainer()) {
                pending.push_back(element->value);
            }
            rest = rest.subspan(element->totalBytes());
        }
    }
}

// One record read: its attributes in order, each id with its id and value elements' bytes.
struct Attribute {
    WORD id;
    std::span<const BYTE> bytes;  // id element and value element
    std::span<const BYTE> value;
};
struct Record {
    std::span<const BYTE> bytes;
    std::vector<Attribute> attributes;
};

std::optional<std::vector<Record>> readRecords(std::span<const BYTE> answer) {
    auto outer = sdp::readElement(answer);
    if (!outer || outer->typeCode != sdp::sequenceType || outer->totalBytes() != answer.size())
        return std::nullopt;
    auto elements = children(outer->value);
    if (!elements) return std::nullopt;
    std::vector<Record> records;
    for (const auto& element : *elements) {
        if (element.typeCode != sdp::sequenceType) return std::nullopt;
        auto parts = children(element.value);
        // Ids and values alternate, so an odd count leaves an id without its value.
        if (!parts || parts->size() % 2) return std::nullopt;
        Record record{whole(element), {}};
        for (std::size_t i = 0; i < parts->size(); i += 2) {
            const auto& id = (*parts)[i];
            const auto& value = (*parts)[i + 1];
            if (id.typeCode != sdp::unsignedType || id.valueBytes != 2) return std::nullopt;
            // The id and its value are neighbours in the buffer, so one span covers both: id 09 00
            // 01 with value 35 03 19 11 01 gives 3 + 5 = 8 bytes.
            record.attributes.push_back({WORD(sdp::bigEndian(id.value)),
                                         std::span<const BYTE>(whole(id).data(), id.totalBytes() + value.totalBytes()),
                                         whole(value)});
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Attribute 0x0000 is the record handle in SDP. One that is not a 4-byte unsigned integer is
// passed over, and a record without a usable one has no handle.
std::optional<DWORD> handleOf(const Record& record) {
    for (const auto& attribute : record.attributes) {
        if (attribute.id != 0x0000) continue;
        auto element = sdp::readElement(attribute.value);
        if (element && element->typeCode == sdp::unsignedType && element->valueBytes == 4)
            return DWORD(sdp::bigEndian(element->value));
    }
    return std::nullopt;
}

}  // namespace

std::optional<SdpRestriction> SdpRestriction::read(const BLOB& blob) {
    if (!blob.pBlobData || blob.cbSize < sizeof(BTHNS_RESTRICTIONBLOB)) return std::nullopt;
    BTHNS_RESTRICTIONBLOB head;
    // pBlobData carries no alignment promise, so the head is copied rather than read through a
    // cast pointer.
    std::memcpy(&head, blob.pBlobData, sizeof head);
    SdpRestriction restriction;
    switch (head.type) {
    case SDP_SERVICE_SEARCH_REQUEST: restriction.kind_ = Kind::serviceSearch; break;
    case SDP_SERVICE_ATTRIBUTE_REQUEST: restriction.kind_ = Kind::attributes; break;
    case SDP_SERVICE_SEARCH_ATTRIBUTE_REQUEST: restriction.kind_ = Kind::searchAttributes; break;
    default: return std::nullopt;
    }
    restriction.serviceHandle_ = head.serviceHandle;
    if (restriction.kind_ != Kind::attributes) {
        for (const SdpQueryUuid& entry : head.uuids) {
            // The list ends at its first all-zero entry, or at the end of the array when each slot
            // is used.
            if (allZero(entry)) break;
            switch (entry.uuidType) {
            case SDP_ST_UUID16: restriction.uuids_.push_back(widened(entry.u.uuid16)); break;
            case SDP_ST_UUID32: restriction.uuids_.push_back(widened(entry.u.uuid32)); break;
            case SDP_ST_UUID128: restriction.uuids_.push_back(fromGuid(entry.u.uuid128)); break;
            default: return std::nullopt;
            }
        }
        if (restriction.uuids_.empty()) return std::nullopt;
    }
    if (restriction.kind_ != Kind::serviceSearch) {
        constexpr std::size_t rangesAt = offsetof(BTHNS_RESTRICTIONBLOB, pRange);
        // Room is counted from pRange, where the ranges start inside the struct, not from the
        // struct's end. The subtraction cannot wrap, as cbSize is at least the struct's size. With
        // 8 bytes from pRange on there is room for two ranges, and a numRange of 3 is refused.
        const std::size_t room = (blob.cbSize - rangesAt) / sizeof(SdpAttributeRange);
        if (head.numRange == 0 || head.numRange > room) return std::nullopt;
        for (std::size_t i = 0; i < head.numRange; ++i) {
            SdpAttributeRange range;
            std::memcpy(&range, blob.pBlobData + rangesAt + i * sizeof range, sizeof range);
            if (range.minAttribute > range.maxAttribute) return std::nullopt;
            // Both ends must grow from range to range, yet overlap is accepted: 0-10 then 5-20
            // passes, 0-10 then 5-10 does not.
            if (!restriction.ranges_.empty() && (range.minAttribute <= restriction.ranges_.back().first ||
                                                 range.maxAttribute <= restriction.ranges_.back().last))
                return std::nullopt;
            restriction.ranges_.push_back({range.minAttribute, range.maxAttribute});
        }
    }
    return restriction;
}

std::optional<std::vector<BYTE>> SdpRestriction::answer(std::span<const BYTE> answer) const {
    const auto records = readRecords(answer);
    if (!records) return Bytes(answer.begin(), answer.end());
    auto matches = [&](const Record& record) {
        std::vector<Uuid> present;
        collectUuids(record.bytes, present);
        return std::all_of(uuids_.begin(), uuids_.end(), [&](const Uuid& wanted) {
            return std::find(present.begin(), present.end(), wanted) != present.end();
        });
    };
    auto inRanges = [&](WORD id) {
        return std::any_of(ranges_.begin(), ranges_.end(),
                           [&](const Range& range) { return range.first <= id && id <= range.last; });
    };
    auto restricted = [&](const Record& record) {
        Bytes kept;
        bool all = true;
        for (const auto& attribute : record.attributes) {
            if (inRanges(attribute.id)) kept.insert(kept.end(), attribute.bytes.begin(), attribute.bytes.end());
            else all = false;
        }
        // A record given whole keeps its own encoding.
        return all ? Bytes(record.bytes.begin(), record.bytes.end()) : encodeSequence(kept);
    };
    Bytes content;
    switch (kind_) {
    case Kind::serviceSearch:
        for (const auto& record : *records) {
            if (!matches(record)) continue;
            // A matching record without a readable handle has nothing to be listed by and is left
            // out. Handle 0x00010003 is written as 0A 00 01 00 03.
            if (const auto handle = handleOf(record)) {
                content.push_back(0x0A);  // unsigned, 4 bytes
                for (int shift = 24; shift >= 0; shift -= 8) content.push_back(BYTE(*handle >> shift));
            }
        }
        return encodeSequence(content);
    case Kind::searchAttributes:
        for (const auto& record : *records) {
            if (!matches(record)) continue;
            const Bytes kept = restricted(record);
            content.insert(content.end(), kept.begin(), kept.end());
        }
        return encodeSequence(content);
    case Kind::attributes:
        // A record without a handle compares unequal to any number, even 0. The first record with
        // the handle wins, and its sequence is returned bare, with no outer sequence around it.
        for (const auto& record : *records)
            if (handleOf(record) == serviceHandle_) return restricted(record);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace pelmora::emu::bluetooth
