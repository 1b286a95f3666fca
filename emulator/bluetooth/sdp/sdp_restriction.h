// A restricted SDP search: the request a BTHNS_RESTRICTIONBLOB describes (a service search on a
// UUID pattern, an attribute request on one record, or both at once), read from the caller's
// BLOB and answered from the records a device gives to the unrestricted search.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/winsock.h"

namespace pelmora::emu::bluetooth {

class SdpRestriction {
public:
    enum class Kind { serviceSearch, attributes, searchAttributes };
    using Uuid = std::array<BYTE, 16>;  // big-endian, short UUIDs widened on the base UUID
    struct Range {
        WORD first, last;
    };

    // Nothing when the BLOB is not a well-formed restriction: smaller than the record or than
    // its ranges, an unknown type or UUID type, no UUID for a search, no range for an attribute
    // request, a range with its ends inverted or ranges out of ascending order.
    static std::optional<SdpRestriction> read(const BLOB& blob);

    // The answer to the request from `records`, the device's whole answer (a sequence of
    // records): a service search gives a sequence of the matching records' handles (32-bit
    // unsigned); a search with attributes the sequence of the matching records, each with only
    // the attributes in the ranges; an attribute request that one record alone. Nothing when an
    // attribute request names no record of the device. Records that cannot be read are
    // answered as they are.
    std::optional<std::vector<BYTE>> answer(std::span<const BYTE> records) const;

    Kind kind() const { return kind_; }
    DWORD serviceHandle() const { return serviceHandle_; }
    const std::vector<Uuid>& uuids() const { return uuids_; }
    const std::vector<Range>& ranges() const { return ranges_; }

private:
    Kind kind_ = Kind::searchAttributes;
    DWORD serviceHandle_ = 0;
    std::vector<Uuid> uuids_;
    std::vector<Range> ranges_;
};

}  // namespace pelmora::emu::bluetooth
