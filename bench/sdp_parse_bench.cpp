// Our SDP parser objects against BlueZ's libbluetooth on the same bytes, split into records as
// a service search does, over a table of answers: every device of the default world, and the
// odd shapes the parser's tests use (long length fields, deep nesting, every kind of element,
// no records at all). Prints each ratio against the goal of being no slower.
#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emulator/bluetooth/sdp/sdp_encoder.h"
#include "emulator/bluetooth/sdp/sdp_stream_object.h"
#include "emulator/bluetooth/world.h"
#include "emulator/com/com_object.h"
#include "paired_runs.h"

namespace {

using namespace pelmora::emu;
using Bytes = std::vector<BYTE>;

constexpr std::size_t mostRecords = 16;

// A sequence header with a length field of 8, 16 or 32 bits around `inside`.
Bytes sequence(const Bytes& inside, int lengthBits = 8) {
    const std::size_t n = inside.size();
    Bytes bytes;
    if (lengthBits == 8) bytes = {0x35, BYTE(n)};
    else if (lengthBits == 16) bytes = {0x36, BYTE(n >> 8), BYTE(n)};
    else bytes = {0x37, BYTE(n >> 24), BYTE(n >> 16), BYTE(n >> 8), BYTE(n)};
    bytes.insert(bytes.end(), inside.begin(), inside.end());
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A serial port record whose every length field is as wide as it can be, its name a text of
// 16-bit length.
Bytes longLengths() {
    const std::string name(300, 'n');
    Bytes text = {0x26, BYTE(name.size() >> 8), BYTE(name.size())};
    text.insert(text.end(), name.begin(), name.end());
    const Bytes record = joined({{0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00},
                                 {0x09, 0x00, 0x01}, sequence({0x19, 0x11, 0x01}, 32),
                                 {0x09, 0x01, 0x00}, text});
    return sequence(joined({sequence(record, 32), sequence(record, 16)}), 32);
}

// One record whose one attribute is a value 40 sequences deep.
Bytes deepNesting() {
    Bytes value = {0x08, 0x01};
    for (int depth = 0; depth < 40; ++depth) value = sequence(value, 16);
    return sequence(sequence(joined({{0x09, 0x02, 0x00}, value})), 16);
}

// One record with an attribute of each kind of element.
Bytes everyKind() {
    const Bytes attributes = {
        0x09, 0x00, 0x01, 0x00, 0x09, 0x00, 0x02, 0x08, 0xFE, 0x09, 0x00, 0x03, 0x09, 0x12, 0x34,
        0x09, 0x00, 0x04, 0x0A, 0x12, 0x34, 0x56, 0x78, 0x09, 0x00, 0x05, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8,
        0x09, 0x00, 0x06, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
        0x09, 0x00, 0x07, 0x10, 0xFE, 0x09, 0x00, 0x08, 0x11, 0xFF, 0xFE,
        0x09, 0x00, 0x09, 0x12, 0xFF, 0xFF, 0xFF, 0xFD, 0x09, 0x00, 0x0A, 0x19, 0x00, 0x03,
        0x09, 0x00, 0x0B, 0x1A, 0x00, 0x01, 0x11, 0x01,
        0x09, 0x00, 0x0C, 0x1C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00,
        0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB, 0x09, 0x00, 0x0D, 0x28, 0x01,
        0x09, 0x00, 0x0E, 0x25, 0x03, 'a', 0x00, 0xE4, 0x09, 0x00, 0x0F, 0x45, 0x02, 'h', 'i',
        0x09, 0x01, 0x00, 0x35, 0x02, 0x08, 0x03,
    };
    return sequence(sequence(attributes));
}

std::vector<std::pair<std::string, Bytes>> answers() {
    std::vector<std::pair<std::string, Bytes>> table;
    for (const auto& device : bluetooth::World::defaultWorld().devices)
        if (!device.services.empty() || device.sdpResponse)
            table.emplace_back(device.name, bluetooth::sdpResponseFor(device));
    table.emplace_back("long length fields", longLengths());
    table.emplace_back("deep nesting", deepNesting());
    table.emplace_back("every kind of element", everyKind());
    table.emplace_back("no records", Bytes{0x35, 0x00});
    return table;
}

// What the applet's parse does: make the stream, check it, count and retrieve the records,
// then give everything back.
void ourParse(const Bytes& answer) {
    auto* stream = com::makeComObject<sdp::SdpStream>();
    auto* bytes = const_cast<BYTE*>(answer.data());
    const auto size = ULONG(answer.size());
    ULONG count = 0;
    if (stream->Validate(bytes, size, nullptr) != S_OK ||
        stream->VerifySequenceOf(bytes, size, SDP_TYPE_SEQUENCE, nullptr, &count) != S_OK ||
        count > mostRecords)
        throw std::runtime_error("the answer does not parse");
    ISdpRecord* records[mostRecords] = {};
    stream->RetrieveRecords(bytes, size, records, &count);
    asm volatile("" : : "r"(records) : "memory");
    for (ULONG i = 0; i < count; ++i) records[i]->Release();
    stream->Release();
}

// What a BlueZ client does with the same answer: the outer sequence, then one record each.
void bluezParse(const Bytes& answer) {
    uint8_t type = 0;
    int length = 0;
    const int size = int(answer.size());
    int scanned = sdp_extract_seqtype(answer.data(), size, &type, &length);
    if (scanned <= 0) throw std::runtime_error("libbluetooth does not read the answer");
    sdp_record_t* records[mostRecords] = {};
    std::size_t count = 0;
    while (scanned < size && count < mostRecords) {
        int recordBytes = 0;
        records[count] = sdp_extract_pdu(answer.data() + scanned, size - scanned, &recordBytes);
        if (!records[count] || recordBytes == 0) break;
        scanned += recordBytes;
        ++count;
    }
    asm volatile("" : : "r"(records) : "memory");
    for (std::size_t i = 0; i < count; ++i) sdp_record_free(records[i]);
}

}  // namespace

int main(int argc, char** argv) {
    bench::PairedRuns runs("The SDP parser objects against libbluetooth on the same answers");
    for (const auto& [name, answer] : answers()) {
        runs.add("SdpStream parse: " + name, [answer] { ourParse(answer); });
        runs.add("libbluetooth parse: " + name, [answer] { bluezParse(answer); });
        runs.goal("SdpStream parse: " + name, "libbluetooth parse: " + name, 1.0,
                  " (" + std::to_string(answer.size()) + " bytes)");
    }
    return runs.run(argc, argv);
}
