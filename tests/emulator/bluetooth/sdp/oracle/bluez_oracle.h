// BlueZ's libbluetooth as an independent reader of SDP data elements, for tests only: its
// verdict on a search answer and the tree it reads, in the text of sdp::walkSearchAnswer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base.h"

namespace pelmora::testing {

struct OracleReading {
    bool accepted = false;
    std::size_t records = 0;
    std::string tree;
};

// Accepted when libbluetooth reads one element from the whole buffer and writes the very same
// bytes back from what it read (its reader stops quietly at a bad element, so a partial read
// shows as bytes that differ), and every record of the outer sequence is pairs of a 16-bit
// attribute id and a value.
OracleReading readWithBluez(const std::vector<BYTE>& bytes);

}  // namespace pelmora::testing
