// The SDP search with a restriction BLOB through WSALookupServiceBeginW / NextW: which records
// and attributes each request type answers with, byte for byte, and the BLOBs refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/bluetooth/sdp/sdp_encoder.h"
#include "emulator/bluetooth/trace/radio_trace.h"
#include "platform/sdp.h"
#include "stack_fixture.h"
#include "support/temp_folder.h"

namespace pelmora::testing {
namespace {

using Bytes = std::vector<BYTE>;

// The GPS offers a serial port (handle 0x00010000: class 0x1101 on RFCOMM channel 1, "NMEA")
// and object push (0x00010001: class 0x1105 on channel 2, OBEX over RFCOMM). The logger's one
// record is given as bytes, in a longer length form than it needs.
const char* const neighbourhood = R"({"devices": [
    {"address": "00:12:ab:34:cd:56", "name": "GPS", "answerAfterMs": 0,
     "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "NMEA"},
                  {"classes": ["0x1105"], "rfcommChannel": 2}]},
    {"address": "00:12:ab:34:cd:57", "name": "Logger", "answerAfterMs": 0,
     "services": [{"record": "36 0010 09 0000 0a 00020000 09 0001 35 03 19 1101"}]}
]})";

// The three helpers differ in the union member they fill and the uuidType that names it; the two
// must agree. The entry is zeroed first, so the bytes a short UUID does not use are 0.
SdpQueryUuid uuid16(USHORT value) {
    SdpQueryUuid entry{};
    entry.u.uuid16 = value;
    entry.uuidType = SDP_ST_UUID16;
    return entry;
}
SdpQueryUuid uuid32(ULONG value) {
    SdpQueryUuid entry{};
    entry.u.uuid32 = value;
    entry.uuidType = SDP_ST_UUID32;
    return entry;
}
SdpQueryUuid uuid128(const GUID& value) {
    SdpQueryUuid entry{};
    entry.u.uuid128 = value;
    entry.uuidType = SDP_ST_UUID128;
    return entry;
}

// A restriction BLOB's bytes with room for every range given.
struct Restriction {
    // The defaults ask for a combined service and attribute search, so the cases below name a type
    // only when they want another kind of request.
    ULONG type = SDP_SERVICE_SEARCH_ATTRIBUTE_REQUEST;
    ULONG serviceHandle = 0;
    std::vector<SdpQueryUuid> uuids;
    std::vector<SdpAttributeRange> ranges;

    Bytes bytes() const {
        // BTHNS_RESTRICTIONBLOB already has room for one range, so two ranges add one
        // SdpAttributeRange. The test for more than one also keeps 0 - 1 from wrapping to a huge
        // size when there are none.
        const std::size_t extra = ranges.size() > 1 ? ranges.size() - 1 : 0;
        Bytes out(sizeof(BTHNS_RESTRICTIONBLOB) + extra * sizeof(SdpAttributeRange), 0);
        auto* blob = reinterpret_cast<BTHNS_RESTRICTIONBLOB*>(out.data());
        blob->type = type;
        blob->serviceHandle = serviceHandle;
        // Entries past the last UUID stay zero from the allocation. The array holds
        // MAX_UUIDS_IN_QUERY entries, so `uuids` must not be longer or the copy would run into the
        // fields after it.
        std::memcpy(blob->uuids, uuids.data(), uuids.size() * sizeof(SdpQueryUuid));
        // Counts the ranges given, not those a caller later announces room for; begin() can pass a
        // smaller cbSize to make the two disagree.
        blob->numRange = ULONG(ranges.size());
        // The ranges start in the struct's last member and run on into the extra bytes, so the
        // target is worked out from the buffer and the offset rather than by indexing pRange.
        std::memcpy(out.data() + offsetof(BTHNS_RESTRICTIONBLOB, pRange), ranges.data(),
                    ranges.size() * sizeof(SdpAttributeRange));
        return out;
    }
};

// Turns spaced hex digits into bytes, two digits at a time: "0a 00010000" gives five bytes. Spaces
// are only for reading, and each group between them must have an even number of digits.
Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(BYTE(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// begin() opens a search with any BLOB, good or bad, and returns the error. answer() builds on it
// for searches that should succeed and returns the raw response. Both need Winsock started, so
// each test calls startWinsock() first and WSACleanup() last.
class RestrictedSearchTest : public StackFixture {
protected:
    RestrictedSearchTest() { useWorld(neighbourhood); }

    // Begin on the device with the BLOB `data` (none when empty) and no service class; 0 or
    // the error. `lookup` is written only on success.
    int begin(const char16_t* device, Bytes data, HANDLE& lookup, std::size_t cbSize = SIZE_MAX) {
        WSAQUERYSETW query;
        std::memset(&query, 0, sizeof query);
        query.dwSize = sizeof query;
        query.dwNameSpace = NS_BTH;
        // lpszContext wants a writable string, so the literal is copied. The copy, the query and
        // the BLOB's data all end with this function, before the first WSALookupServiceNextW.
        std::u16string context = device;
        query.lpszContext = context.data();
        // SIZE_MAX means the real size of `data`. Another value is announced as it stands, which
        // lets a test claim fewer bytes than there are, or some bytes with a null pointer when
        // `data` is empty.
        BLOB blob{ULONG(cbSize == SIZE_MAX ? data.size() : cbSize), data.empty() ? nullptr : data.data()};
        query.lpBlob = &blob;
        if (WSALookupServiceBeginW(&query, 0, &lookup) == 0) return 0;
        return WSAGetLastError();
    }
    // The one answer's BLOB bytes, then the end of the search.
    Bytes answer(const char16_t* device, const Restriction& restriction) {
        // Must start as null: begin() leaves it alone on failure, and the calls below still use it
        // then.
        HANDLE lookup = nullptr;
        EXPECT_EQ(begin(device, restriction.bytes(), lookup), 0);
        // The call is told of 5000 bytes; the 64 behind them keep the canary and are checked at
        // the end.
        alignas(8) BYTE buffer[5000 + 64];
        std::memset(buffer, canaryByte, sizeof buffer);
        auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer);
        // Only the header is cleared, after the fill, so the rest of the buffer still holds the
        // canary byte.
        std::memset(result, 0, sizeof *result);
        result->dwSize = sizeof *result;
        DWORD length = 5000;
        Bytes got;
        if (WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, result) != 0) {
            // ADD_FAILURE and not a fatal assertion, because those cannot be used in a function
            // that returns a value. The search is still closed, and the caller gets empty bytes.
            ADD_FAILURE() << "next failed with " << WSAGetLastError();
        } else {
            // Copied out now, since the BLOB's pointer leads into a buffer the next call is given
            // again.
            got.assign(result->lpBlob->pBlobData, result->lpBlob->pBlobData + result->lpBlob->cbSize);
            // The length is both input and output, so it is set back to the full size before it is
            // used again.
            length = 5000;
            // However many records match, they come in one BLOB, so the second call must report
            // the end.
            EXPECT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, result), SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSA_E_NO_MORE);
        }
        for (std::size_t i = 5000; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], canaryByte) << i;
        EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
        return got;
    }
};

// {00001105-0000-1000-8000-00805F9B34FB}
constexpr GUID objectPush = {0x00001105, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
// Not a UUID of any record: the object push UUID with one bit of its node changed.
constexpr GUID unknownClass = {0x00001105, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFA}};

constexpr char16_t gps[] = u"00:12:ab:34:cd:56";
// The parentheses are deliberate: the address is accepted with and without them.
constexpr char16_t logger[] = u"(00:12:ab:34:cd:57)";

// Handle attribute of each GPS record, and the SPP record's class list and name.
const std::string sppHandle = "09 0000 0a 00010000", pushHandle = "09 0000 0a 00010001";
// The name is attribute 0x0100, which the two-range case asks for apart from the handle at 0x0000.
const std::string sppClasses = "09 0001 35 03 19 1101", sppName = "09 0100 25 04 4e4d4541";

TEST_F(RestrictedSearchTest, AnswersEachRequestWithTheMatchingRecordsAndAttributes) {
    startWinsock();
    // Both ends of a range belong to it: 0x0000 to 0x0001 takes the handle and the class list, and
    // 0x0000 to 0x0000 the handle alone.
    const SdpAttributeRange handleOnly{0x0000, 0x0000}, handleAndClasses{0x0000, 0x0001},
        everything{0x0000, 0xFFFF}, name{0x0100, 0x0100};
    struct Case {
        const char* what;
        const char16_t* device;
        Restriction restriction;
        std::string expected;
    };
    // Lengths count what follows them. Handle and class list take 8 bytes each, so the record is
    // 35 10 (16 bytes) and the list around it 35 12 (18). No matching record gives an empty list,
    // 35 00; a matching record without the attributes gives an empty record in it, 35 02 35 00.
    // The logger's record keeps its long header when returned whole but gets a short one when only
    // part is asked for. An attribute request answers with the record itself, without a list
    // around it.
    const std::vector<Case> cases = {
        {"a class id, 16-bit", gps, {.uuids = {uuid16(0x1101)}, .ranges = {handleAndClasses}},
         "35 12 35 10 " + sppHandle + sppClasses},
        {"the same class, 32-bit", gps, {.uuids = {uuid32(0x00001101)}, .ranges = {handleAndClasses}},
         "35 12 35 10 " + sppHandle + sppClasses},
        {"a class id, 128-bit", gps, {.uuids = {uuid128(objectPush)}, .ranges = {handleOnly}},
         "35 0a 35 08 " + pushHandle},
        {"a protocol both records use", gps, {.uuids = {uuid16(RFCOMM_PROTOCOL_UUID16)}, .ranges = {handleOnly}},
         "35 14 35 08 " + sppHandle + " 35 08 " + pushHandle},
        {"OBEX, in one protocol list", gps, {.uuids = {uuid16(0x0008)}, .ranges = {handleOnly}},
         "35 0a 35 08 " + pushHandle},
        {"every UUID must be in the record", gps,
         {.uuids = {uuid16(0x1101), uuid16(0x0008)}, .ranges = {handleOnly}}, "35 00"},
        {"a UUID no record has", gps, {.uuids = {uuid128(unknownClass)}, .ranges = {everything}}, "35 00"},
        {"two ranges", gps, {.uuids = {uuid16(0x1101)}, .ranges = {handleOnly, name}},
         "35 13 35 11 " + sppHandle + sppName},
        {"a range holding no attribute", gps, {.uuids = {uuid16(0x1101)}, .ranges = {{0x0200, 0x0300}}},
         "35 02 35 00"},
        {"a record given as bytes, whole", logger, {.uuids = {uuid16(0x1101)}, .ranges = {everything}},
         "35 13 36 0010 09 0000 0a 00020000 09 0001 35 03 19 1101"},
        {"a record given as bytes, in part", logger, {.uuids = {uuid16(0x1101)}, .ranges = {{0x0001, 0x0001}}},
         "35 0a 35 08 09 0001 35 03 19 1101"},
        {"service search: handles", gps,
         {.type = SDP_SERVICE_SEARCH_REQUEST, .uuids = {uuid16(RFCOMM_PROTOCOL_UUID16)}},
         "35 0a 0a 00010000 0a 00010001"},
        {"service search: ranges play no part", gps,
         {.type = SDP_SERVICE_SEARCH_REQUEST, .uuids = {uuid128(objectPush)}, .ranges = {{9, 1}}},
         "35 05 0a 00010001"},
        {"attribute request: the record alone", gps,
         {.type = SDP_SERVICE_ATTRIBUTE_REQUEST, .serviceHandle = 0x00010000, .ranges = {{0x0001, 0x0001}, name}},
         "35 11 " + sppClasses + sppName},
        {"attribute request: UUIDs play no part", logger,
         {.type = SDP_SERVICE_ATTRIBUTE_REQUEST, .serviceHandle = 0x00020000, .uuids = {uuid16(0x1105)},
          .ranges = {handleOnly}},
         "35 08 09 0000 0a 00020000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(c.device, c.restriction), hex(c.expected));
    }

    // The widest request answers what the unrestricted search answers.
    Restriction all{.uuids = {uuid16(L2CAP_PROTOCOL_UUID16)}, .ranges = {everything}};
    // The GPS's records all run over RFCOMM and so over L2CAP, which makes this one UUID match
    // each of them.
    EXPECT_EQ(answer(gps, all), emu::bluetooth::sdpResponseFor(*stack().device(0x0012ab34cd56ull)));
    // Twelve UUIDs, the most the record holds, all in the record.
    Restriction twelve{.uuids = std::vector<SdpQueryUuid>(MAX_UUIDS_IN_QUERY, uuid16(0x1101)), .ranges = {handleOnly}};
    // The twelve are all the same UUID: repeats are allowed and do not repeat the record in the
    // answer.
    EXPECT_EQ(answer(gps, twelve), hex("35 0a 35 08 " + sppHandle));
    WSACleanup();
}

TEST_F(RestrictedSearchTest, AnAttributeRequestForARecordTheDeviceHasNotFails) {
    startWinsock();
    HANDLE lookup = nullptr;
    // The GPS has handles 0x00010000 and 0x00010001, so this is the first one it does not have.
    Restriction request{.type = SDP_SERVICE_ATTRIBUTE_REQUEST, .serviceHandle = 0x00010002,
                        .ranges = {{0x0000, 0xFFFF}}};
    // The BLOB is well formed, so the search opens; that the record is missing only shows when the
    // answer is fetched.
    ASSERT_EQ(begin(gps, request.bytes(), lookup), 0);
    alignas(8) BYTE buffer[5000];
    auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer);
    std::memset(result, 0, sizeof *result);
    result->dwSize = sizeof *result;
    DWORD length = sizeof buffer;
    EXPECT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, result), SOCKET_ERROR);
    // An error, where a search that matches nothing succeeds with an empty list.
    EXPECT_EQ(WSAGetLastError(), WSASERVICE_NOT_FOUND);
    // The failed fetch does not close the lookup, so it still has to be ended.
    EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    WSACleanup();
}

TEST_F(RestrictedSearchTest, MalformedRestrictionsAreRefusedAtTheStart) {
    startWinsock();
    const SdpAttributeRange all{0x0000, 0xFFFF};
    // Valid in everything but its type, so the type alone must cause the refusal.
    SdpQueryUuid unknownSize = uuid16(0x1101);
    unknownSize.uuidType = SDP_ST_UINT16;
    struct Case {
        const char* what;
        Restriction restriction;
        std::size_t cbSize;  // SIZE_MAX: the size of the bytes
    };
    // Each case breaks one rule. For "more ranges than the BLOB holds" the bytes carry both ranges
    // and numRange says 2, but the size announced has room for one. The last three show that
    // starts and ends must both rise from range to range: {1, 4} with {1, 5} fails on equal
    // starts, {1, 5} with {2, 5} on equal ends.
    const std::vector<Case> cases = {
        {"one byte short", {.uuids = {uuid16(0x1101)}, .ranges = {all}}, sizeof(BTHNS_RESTRICTIONBLOB) - 1},
        {"no BLOB data", {}, sizeof(BTHNS_RESTRICTIONBLOB)},
        {"type 0", {.type = 0, .uuids = {uuid16(0x1101)}, .ranges = {all}}, SIZE_MAX},
        {"type 4", {.type = 4, .uuids = {uuid16(0x1101)}, .ranges = {all}}, SIZE_MAX},
        {"a search without UUIDs", {.ranges = {all}}, SIZE_MAX},
        {"a service search without UUIDs", {.type = SDP_SERVICE_SEARCH_REQUEST}, SIZE_MAX},
        {"a UUID of no UUID size", {.uuids = {unknownSize}, .ranges = {all}}, SIZE_MAX},
        {"no range", {.uuids = {uuid16(0x1101)}}, SIZE_MAX},
        {"an attribute request without range", {.type = SDP_SERVICE_ATTRIBUTE_REQUEST, .serviceHandle = 0x00010000},
         SIZE_MAX},
        {"more ranges than the BLOB holds",
         {.uuids = {uuid16(0x1101)}, .ranges = {{0, 1}, {2, 3}}}, sizeof(BTHNS_RESTRICTIONBLOB)},
        {"an inverted range", {.uuids = {uuid16(0x1101)}, .ranges = {{0x0005, 0x0004}}}, SIZE_MAX},
        {"ranges descending", {.uuids = {uuid16(0x1101)}, .ranges = {{4, 9}, {1, 3}}}, SIZE_MAX},
        {"ranges of one start", {.uuids = {uuid16(0x1101)}, .ranges = {{1, 4}, {1, 5}}}, SIZE_MAX},
        {"ranges of one end", {.uuids = {uuid16(0x1101)}, .ranges = {{1, 5}, {2, 5}}}, SIZE_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This case is picked by its label, so the text must stay the same as in the table. It
        // passes no bytes but the full size, which is a null pointer with a nonzero cbSize.
        const bool noData = std::string(c.what) == "no BLOB data";
        HANDLE lookup = nullptr;
        EXPECT_EQ(begin(gps, noData ? Bytes{} : c.restriction.bytes(), lookup, c.cbSize), WSAEINVAL);
        // A refused start must not hand out a lookup, which is also why nothing is ended here.
        EXPECT_EQ(lookup, nullptr);
    }
    WSACleanup();
}

// The radio trace shows the request the caller made, not the search of every record.
TEST_F(RestrictedSearchTest, TheRadioTraceShowsTheRequestOfItsKind) {
    startWinsock();
    TempFolder folder;
    auto* trace = emu::bluetooth::trace::RadioTrace::current();
    ASSERT_NE(trace, nullptr);
    // Started before the search, since the exchange to be checked happens inside answer().
    trace->start(folder.path() / "radio.btsnoop");
    Restriction search{.type = SDP_SERVICE_SEARCH_REQUEST, .uuids = {uuid16(0x1105)}};
    EXPECT_EQ(answer(gps, search), hex("35 05 0a 00010001"));
    // Taken before the trace is stopped and kept as a copy of its own.
    const auto lines = trace->lastLines();
    trace->stop();
    // Counts the lines that contain the text, not how often it occurs.
    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Exactly one, although answer() fetches twice: reaching the end of the search sends no second
    // request.
    EXPECT_EQ(count("SDP Service Search Request"), 1);
    EXPECT_EQ(count("SDP Service Search Response"), 1);
    // Rules out both kinds of request with attributes, including the combined search that the
    // other tests use by default.
    EXPECT_EQ(count("Attribute"), 0);
    WSACleanup();
}

}  // namespace
}  // namespace pelmora::testing
