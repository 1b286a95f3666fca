// Walks an SDP search answer through the parser objects as a caller does: Validate,
// VerifySequenceOf, RetrieveRecords, then every attribute of every record with every nested
// node, giving back each record and text as it goes. One entry point from bytes, for tests,
// benchmarks and fuzz targets; it needs no COM initialisation.
#pragma once

#include <span>
#include <string>

#include "platform/sdp.h"

namespace pelmora::emu::sdp {

struct AnswerWalk {
    HRESULT result = S_OK;  // the first failure, or S_OK
    ULONG records = 0;
    // One line per record: "{0x0000: u32 0x00010000, 0x0001: seq(uuid16 0x1101)}".
    std::string tree;
};

AnswerWalk walkSearchAnswer(std::span<const BYTE> bytes);

// The text of one node as the tree shows it ("u8 0x03", "text 'Port A'", "seq(...)").
std::string describeNode(const NodeData& node);

}  // namespace pelmora::emu::sdp
