#include "bluez_oracle.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace pelmora::testing {

namespace {

std::string hex(unsigned long long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, value);
    return text;
}

std::string quoted(const char* bytes, std::size_t length) {
    std::string out = "'";
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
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

// 128-bit integers come out of libbluetooth in host order.
std::string wide(const uint128_t& value) {
    std::string out = "0x";
    char digits[4];
    for (int i = 15; i >= 0; --i) {
        std::snprintf(digits, sizeof digits, "%02x", value.data[i]);
        out += digits;
    }
    return out;
}

std::string describe(const sdp_data_t* d) {
    switch (d->dtd) {
    case SDP_DATA_NIL: return "nil";
    case SDP_UINT8: return "u8 " + hex(d->val.uint8, 2);
    case SDP_UINT16: return "u16 " + hex(d->val.uint16, 4);
    case SDP_UINT32: return "u32 " + hex(d->val.uint32, 8);
    case SDP_UINT64: return "u64 " + hex(d->val.uint64, 16);
    case SDP_UINT128: return "u128 " + wide(d->val.uint128);
    case SDP_INT8: return "i8 " + std::to_string(int(d->val.int8));
    case SDP_INT16: return "i16 " + std::to_string(d->val.int16);
    case SDP_INT32: return "i32 " + std::to_string(d->val.int32);
    case SDP_INT64: return "i64 " + std::to_string(d->val.int64);
    case SDP_INT128: return "i128 " + wide(d->val.int128);
    case SDP_UUID16: return "uuid16 " + hex(d->val.uuid.value.uuid16, 4);
    case SDP_UUID32: return "uuid32 " + hex(d->val.uuid.value.uuid32, 8);
    case SDP_UUID128: {
        const uint8_t* b = d->val.uuid.value.uuid128.data;
        char text[40];
        std::snprintf(text, sizeof text,
                      "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                      b[13], b[14], b[15]);
        return std::string("uuid128 ") + text;
    }
    case SDP_BOOL: return "bool " + std::to_string(int(d->val.uint8));
    case SDP_TEXT_STR8:
    case SDP_TEXT_STR16:
    case SDP_TEXT_STR32: return "text " + quoted(d->val.str, std::size_t(d->unitSize - 1));
    case SDP_URL_STR8:
    case SDP_URL_STR16:
    case SDP_URL_STR32: return "url " + quoted(d->val.str, std::size_t(d->unitSize - 1));
    }
    const bool sequence = d->dtd == SDP_SEQ8 || d->dtd == SDP_SEQ16 || d->dtd == SDP_SEQ32;
    std::string out = sequence ? "seq(" : "alt(";
    for (const sdp_data_t* child = d->val.dataseq; child; child = child->next)
        out += (child == d->val.dataseq ? "" : ", ") + describe(child);
    return out + ")";
}

bool isSequence(const sdp_data_t* d) {
    return d->dtd == SDP_SEQ8 || d->dtd == SDP_SEQ16 || d->dtd == SDP_SEQ32;
}

struct FreeData {
    void operator()(sdp_data_t* d) const { sdp_data_free(d); }
};

}  // namespace

OracleReading readWithBluez(const std::vector<BYTE>& bytes) {
    OracleReading reading;
    if (bytes.empty()) return reading;
    // libbluetooth loops for ever on a sequence header whose length field is cut off by the
    // end of the buffer inside an open sequence (it takes the header as an element of no
    // bytes). It reads a copy with zeros after the bytes, so that every length field is whole;
    // an element that reaches into them makes the read longer than the answer.
    std::vector<uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(bytes.size() + sizeof(uint32_t), 0);
    int extracted = 0;
    std::unique_ptr<sdp_data_t, FreeData> root(
        sdp_extract_attr(padded.data(), int(padded.size()), &extracted, nullptr));
    if (!root || std::size_t(extracted) != bytes.size() || !isSequence(root.get())) return reading;

    std::vector<uint8_t> written(bytes.size() * 2 + 64, 0);
    sdp_buf_t buffer{written.data(), 0, uint32_t(written.size())};
    sdp_gen_pdu(&buffer, root.get());
    if (buffer.data_size != bytes.size() || std::memcmp(written.data(), bytes.data(), bytes.size()) != 0)
        return reading;

    for (const sdp_data_t* record = root->val.dataseq; record; record = record->next) {
        if (!isSequence(record)) return reading;
        std::map<uint16_t, std::string> attributes;  // a later id replaces an earlier one
        for (const sdp_data_t* id = record->val.dataseq; id; id = id->next->next) {
            if (id->dtd != SDP_UINT16 || !id->next) return reading;
            attributes[id->val.uint16] = describe(id->next);
        }
        std::string line = "{";
        for (const auto& [id, value] : attributes)
            line += (line.size() > 1 ? ", " : "") + hex(id, 4) + ": " + value;
        reading.tree += line + "}\n";
        ++reading.records;
    }
    reading.accepted = true;
    return reading;
}

}  // namespace pelmora::testing

// libbluetooth leaks the nodes it made when it stops at a bad element; under the leak checker
// of a sanitized build those are its leaks, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libbluetooth.so\n"; }
