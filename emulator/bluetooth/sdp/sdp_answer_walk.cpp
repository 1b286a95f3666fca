/*
 * Renders a search answer as readable text, one line per record, by going through the SDP stream,
 * record and container interfaces as a client would. The bytes are validated first, then counted
 * as a sequence of sequences, then turned into record objects. Each record lists its attributes,
 * and each attribute is described as a scalar or as a nested container. The first failing HRESULT
 * stops the description and is returned with the text gathered so far.
 */
#include "sdp_answer_walk.h"

#include <cstdio>
#include <vector>

#include "com/com_object.h"
#include "sdp_stream_object.h"

namespace pelmora::emu::sdp {

namespace {

std::string hex(unsigned long long value, int digits) {
    char text[24];
    // The width pads with zeros but does not cut: 0x1f with 4 digits gives 0x001f. The widest use,
    // 16 digits, takes 19 bytes with prefix and terminator.
    std::snprintf(text, sizeof text, "0x%0*llx", digits, value);
    return text;
}

std::string quoted(const SdpString& text) {
    std::string out = "'";
    // The loop goes by the stored length, not by a terminator, so embedded zeros show as \x00.
    // Quotes and backslashes are escaped as well, which keeps the output unambiguous: a'b becomes
    // 'a\x27b'.
    for (ULONG i = 0; i < text.length; ++i) {
        const auto c = static_cast<unsigned char>(text.val[i]);
        if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out + "'";
}

std::string guidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  unsigned(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string number(const NodeData& node) {
    const NodeDataUnion& u = node.u;
    switch (node.specificType) {
    case SDP_ST_UINT8: return "u8 " + hex(u.uint8, 2);
    case SDP_ST_UINT16: return "u16 " + hex(u.uint16, 4);
    case SDP_ST_UINT32: return "u32 " + hex(u.uint32, 8);
    case SDP_ST_UINT64: return "u64 " + hex(u.uint64, 16);
    // The two halves are joined as one number, so substr(2) drops the second "0x". High 1 and low
    // 2 give 0x, fifteen zeros, 1, fifteen zeros, 2.
    case SDP_ST_UINT128: return "u128 " + hex(u.uint128.HighPart, 16) + hex(u.uint128.LowPart, 16).substr(2);
    case SDP_ST_INT8: return "i8 " + std::to_string(int(u.int8));
    case SDP_ST_INT16: return "i16 " + std::to_string(u.int16);
    case SDP_ST_INT32: return "i32 " + std::to_string(u.int32);
    case SDP_ST_INT64: return "i64 " + std::to_string(u.int64);
    case SDP_ST_INT128:
        // Signed 128-bit values are shown as their two's complement bits, unlike the narrower ones
        // in decimal: -1 prints as 32 f digits.
        return "i128 " + hex((unsigned long long)u.int128.HighPart, 16) + hex(u.int128.LowPart, 16).substr(2);
    case SDP_ST_UUID16: return "uuid16 " + hex(u.uuid16, 4);
    case SDP_ST_UUID32: return "uuid32 " + hex(u.uuid32, 8);
    case SDP_ST_UUID128: return "uuid128 " + guidText(u.uuid128);
    }
    return "?";
}

// A container's nodes, walked as a caller walks them: count, then each node by index.
struct Pending {
    ISdpNodeContainer* container;
    ULONG next;
    ULONG count;
};

// Nested containers are kept on an explicit stack, so deep nesting in the answer does not deepen
// the call stack. A sequence of a 16-bit 1 and an empty sequence gives "seq(u16 0x0001, seq())".
// Strings in `top` remain the caller's to free; those of nodes fetched here are freed here.
HRESULT describeInto(const NodeData& top, std::string& out) {
    if (top.type != SDP_TYPE_CONTAINER) {
        out += describeNode(top);
        return S_OK;
    }
    std::vector<Pending> open;
    auto enter = [&](ISdpNodeContainer* container) -> HRESULT {
        NodeContainerType kind{};
        ULONG count = 0;
        if (HRESULT r = container->GetType(&kind); FAILED(r)) return r;
        if (HRESULT r = container->GetNodeCount(&count); FAILED(r)) return r;
        out += kind == NodeContainerTypeSequence ? "seq(" : "alt(";
        open.push_back({container, 0, count});
        return S_OK;
    };
    if (HRESULT r = enter(top.u.container); FAILED(r)) return r;
    while (!open.empty()) {
        // The reference is invalid once enter() pushes another container and the vector grows, so
        // `next` is advanced in the GetNode call, before that can happen.
        Pending& current = open.back();
        if (current.next == current.count) {
            out += ")";
            open.pop_back();
            continue;
        }
        if (current.next > 0) out += ", ";
        NodeData node;
        if (HRESULT r = current.container->GetNode(current.next++, &node); FAILED(r)) return r;
        if (node.type == SDP_TYPE_CONTAINER) {
            if (HRESULT r = enter(node.u.container); FAILED(r)) return r;
        } else {
            out += describeNode(node);
            // The text came from GetNode as task memory owned by the caller, and it has already
            // been copied into `out`.
            if (node.type == SDP_TYPE_STRING) CoTaskMemFree(node.u.str.val);
            if (node.type == SDP_TYPE_URL) CoTaskMemFree(node.u.url.val);
        }
    }
    return S_OK;
}

HRESULT describeRecord(ISdpRecord* record, std::string& out) {
    USHORT* ids = nullptr;
    ULONG count = 0;
    if (HRESULT r = record->GetAttributeList(&ids, &count); FAILED(r)) return r;
    HRESULT result = S_OK;
    out += "{";
    for (ULONG i = 0; i < count && SUCCEEDED(result); ++i) {
        if (i > 0) out += ", ";
        out += hex(ids[i], 4) + ": ";
        NodeData node;
        result = record->GetAttribute(ids[i], &node);
        if (FAILED(result)) break;
        result = describeInto(node, out);
        // Freed even when the description failed, because GetAttribute itself succeeded and handed
        // the text over.
        if (node.type == SDP_TYPE_STRING) CoTaskMemFree(node.u.str.val);
        if (node.type == SDP_TYPE_URL) CoTaskMemFree(node.u.url.val);
    }
    out += "}";
    CoTaskMemFree(ids);
    return result;
}

}  // namespace

// A container yields only the word here; describeInto expands containers itself and passes on the
// other nodes.
std::string describeNode(const NodeData& node) {
    switch (node.type) {
    case SDP_TYPE_NIL: return "nil";
    case SDP_TYPE_UINT:
    case SDP_TYPE_INT:
    case SDP_TYPE_UUID: return number(node);
    case SDP_TYPE_STRING: return "text " + quoted(node.u.str);
    case SDP_TYPE_URL: return "url " + quoted(node.u.url);
    case SDP_TYPE_BOOLEAN: return "bool " + std::to_string(int(node.u.booleanVal));
    case SDP_TYPE_CONTAINER: return "container";
    }
    return "?";
}

AnswerWalk walkSearchAnswer(std::span<const BYTE> bytes) {
    AnswerWalk walk;
    com::ComReference<ISdpStream> stream(com::makeComObject<SdpStream>());
    if (!stream) {
        walk.result = E_OUTOFMEMORY;
        return walk;
    }
    auto* data = const_cast<UCHAR*>(bytes.data());
    const auto size = ULONG(bytes.size());
    walk.result = stream->Validate(data, size, nullptr);
    if (FAILED(walk.result)) return walk;
    ULONG count = 0;
    walk.result = stream->VerifySequenceOf(data, size, SDP_TYPE_SEQUENCE, nullptr, &count);
    // An empty but valid answer ends here as a success with no records and no text.
    if (FAILED(walk.result) || count == 0) return walk;
    std::vector<ISdpRecord*> records(count, nullptr);
    // `count` goes in as the room in the array and comes out as the number of records retrieved.
    walk.result = stream->RetrieveRecords(data, size, records.data(), &count);
    if (FAILED(walk.result)) return walk;
    walk.records = count;
    for (ULONG i = 0; i < count; ++i) {
        // After a failure the loop goes on only to release the remaining records. walk.records
        // still counts all those retrieved, not just those described.
        if (SUCCEEDED(walk.result)) {
            walk.result = describeRecord(records[i], walk.tree);
            walk.tree += "\n";
        }
        records[i]->Release();
    }
    return walk;
}

}  // namespace pelmora::emu::sdp
