// The SDP parser objects: exact results, error offsets and node values; malformed streams
// refused without reading past their end; every object and block given back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/bluetooth/sdp/sdp_encoder.h"
#include "emulator/bluetooth/world.h"
#include "emulator/com/com_accounting.h"
#include "emulator/bluetooth/sdp/sdp_answer_walk.h"
#include "emulator/bluetooth/sdp/sdp_stream_object.h"
#include "platform/sdp.h"

using namespace pelmora::emu;
using Bytes = std::vector<BYTE>;

namespace {

// Stored before a call so that an offset left unwritten shows, even where the expected offset is
// 0.
constexpr ULONG_PTR canaryOffset = 0xC0C0C0C0;
constexpr BYTE canaryByte = 0xCC;

// The short value goes into the first field of the Bluetooth base UUID: 0x1101 gives
// 00001101-0000-1000-8000-00805f9b34fb.
GUID shortUuid(ULONG value) {
    return {value, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}
const GUID sppUuid = shortUuid(0x1101);

// The bytes copied into a buffer of their exact size, so that a read past the end is caught by
// the sanitizers.
struct ExactBuffer {
    explicit ExactBuffer(const Bytes& bytes)
        : storage(std::make_unique<BYTE[]>(bytes.size())), size(ULONG(bytes.size())) {
        // The data pointer of an empty vector may be null, which memcpy does not allow even for no
        // bytes.
        if (size) std::memcpy(storage.get(), bytes.data(), bytes.size());
    }
    UCHAR* data() { return storage.get(); }
    std::unique_ptr<BYTE[]> storage;
    ULONG size;
};

// Each test starts with a fresh stream that holds one reference. Whatever else a test obtains it
// must give back before TearDown, which checks the count of live objects and blocks.
class SdpStreamTest : public ::testing::Test {
protected:
    void SetUp() override { stream = com::makeComObject<sdp::SdpStream>(); }
    void TearDown() override {
        // A result other than 0 means that something still holds the stream. The release has to
        // come before the usage check, as the stream itself is a live object.
        EXPECT_EQ(stream->Release(), 0u);
        EXPECT_TRUE(com::ComAccounting::instance().usage().clean())
            << com::ComAccounting::instance().usage().liveObjects << " objects, "
            << com::ComAccounting::instance().usage().liveAllocations << " blocks left";
    }

    // Records of `bytes`; the test releases them.
    std::vector<ISdpRecord*> records(const Bytes& bytes) {
        // The buffer is freed on return while the records live on, so a record that kept a pointer
        // into the stream's bytes is caught by the sanitizers when it is read.
        ExactBuffer buffer(bytes);
        ULONG count = 0;
        // With no array the call only counts. The second call takes the count as the room in the
        // array and fills it.
        EXPECT_EQ(stream->RetrieveRecords(buffer.data(), buffer.size, nullptr, &count), S_OK);
        std::vector<ISdpRecord*> out(count, nullptr);
        EXPECT_EQ(stream->RetrieveRecords(buffer.data(), buffer.size, out.data(), &count), S_OK);
        return out;
    }
    static void releaseAll(std::vector<ISdpRecord*>& list) {
        // Each record carries one reference owned by the test. The list is emptied afterwards so
        // that no pointer is released twice.
        for (auto* record : list) record->Release();
        list.clear();
    }

    ISdpStream* stream = nullptr;
};

TEST_F(SdpStreamTest, ValidateChecksEveryHeaderAndLength) {
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT result;
        ULONG_PTR errorByte;
    };
    // The error offset is that of the header of the failing element, not of the byte that is
    // missing. In 35 06 35 04 08 01 19 01 the last UUID needs two bytes and has one, so the offset
    // is 6. A length of 0xFFFFFFFF plus its five header bytes would wrap to 4 in 32 bits and seem
    // to fit the six-byte buffer.
    const Case cases[] = {
        {"empty sequence", {0x35, 0x00}, S_OK, 0},
        {"every fixed size", {0x00, 0x08, 1, 0x09, 0, 2, 0x0A, 0, 0, 0, 3, 0x0B, 0, 0, 0, 0, 0, 0, 0, 4,
                              0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0x10, 0xFF,
                              0x19, 0x11, 0x01, 0x1A, 0, 0, 0x11, 0x01, 0x28, 1}, S_OK, 0},
        {"16- and 32-bit lengths", {0x36, 0x00, 0x07, 0x27, 0x00, 0x00, 0x00, 0x02, 'h', 'i'}, S_OK, 0},
        {"two top-level elements", {0x35, 0x00, 0x08, 0x01}, S_OK, 0},
        {"nil of size 1", {0x01}, E_FAIL, 0},
        {"uint8 cut short", {0x08}, E_FAIL, 0},
        {"uuid of one byte", {0x18, 0x01}, E_FAIL, 0},
        {"uuid of 8 bytes", {0x1B, 0, 0, 0, 0, 0, 0, 0, 0}, E_FAIL, 0},
        {"boolean of two bytes", {0x29, 0, 1}, E_FAIL, 0},
        {"text with a fixed size", {0x20, 'a'}, E_FAIL, 0},
        {"uint with a length", {0x0D, 0x01, 0x00}, E_FAIL, 0},
        {"reserved type 9", {0x48, 0x00}, E_FAIL, 0},
        {"length byte missing", {0x35}, E_FAIL, 0},
        {"16-bit length cut short", {0x36, 0x00}, E_FAIL, 0},
        {"text longer than the buffer", {0x25, 0x05, 'a', 'b'}, E_FAIL, 0},
        {"32-bit length past the end", {0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, E_FAIL, 0},
        {"nested element past its sequence", {0x35, 0x02, 0x09, 0x00, 0x01}, E_FAIL, 2},
        {"bad element deep inside", {0x35, 0x06, 0x35, 0x04, 0x08, 0x01, 0x19, 0x01}, E_FAIL, 6},
        {"bad element after a good one", {0x35, 0x00, 0x1D, 0x00}, E_FAIL, 2},
        {"trailing partial element", {0x35, 0x00, 0x09, 0x00}, E_FAIL, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExactBuffer buffer(c.bytes);
        ULONG_PTR errorByte = canaryOffset;
        EXPECT_EQ(stream->Validate(buffer.data(), buffer.size, &errorByte), c.result);
        // Success also writes the offset, as 0, over the canary.
        EXPECT_EQ(errorByte, c.errorByte);
        // The offset is optional, and leaving it out must not change the verdict.
        EXPECT_EQ(stream->Validate(buffer.data(), buffer.size, nullptr), c.result);
    }
    UCHAR one = 0x35;
    ULONG_PTR errorByte = canaryOffset;
    // A null stream with a size and a stream of size 0 are both argument errors, told apart from
    // E_FAIL for bad bytes; the offset reads 0 afterwards.
    EXPECT_EQ(stream->Validate(nullptr, 2, &errorByte), E_INVALIDARG);
    EXPECT_EQ(stream->Validate(&one, 0, &errorByte), E_INVALIDARG);
    EXPECT_EQ(errorByte, 0u);
}

// Nesting far deeper than any device answers costs no stack.
TEST_F(SdpStreamTest, DeepNestingIsWalkedWithoutRecursion) {
    // At five bytes a level this makes 1,000,000 bytes. A walk that called itself for each level
    // would risk running out of stack.
    constexpr int depth = 200000;
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
        // Each level: a 32-bit length holding everything inside it.
        const ULONG inside = ULONG((depth - 1 - i) * 5);
        bytes.insert(bytes.end(), {0x37, BYTE(inside >> 24), BYTE(inside >> 16), BYTE(inside >> 8), BYTE(inside)});
    }
    ExactBuffer buffer(bytes);
    EXPECT_EQ(stream->Validate(buffer.data(), buffer.size, nullptr), S_OK);

    // The same depth as the value of one attribute of one record.
    Bytes answer = {0x37, 0, 0, 0, 0, 0x37, 0, 0, 0, 0, 0x09, 0x00, 0x04};
    answer.insert(answer.end(), bytes.begin(), bytes.end());
    auto setLength = [&](std::size_t at, std::size_t length) {
        // Writes the length big-endian behind the header byte at `at`, highest byte first.
        for (int i = 0; i < 4; ++i) answer[at + 1 + i] = BYTE(length >> (24 - 8 * i));
    };
    // Each length leaves out its own header and what comes before it. Of 1,000,013 bytes,
    // 1,000,008 are in the outer sequence and 1,000,003 in the record.
    setLength(0, answer.size() - 5);
    setLength(5, answer.size() - 10);
    auto list = records(answer);
    ASSERT_EQ(list.size(), 1u);
    NodeData node;
    ASSERT_EQ(list[0]->GetAttribute(4, &node), S_OK);
    EXPECT_EQ(node.type, SDP_TYPE_CONTAINER);
    // Giving the record back has to cope with the same depth, since what it holds for the value
    // goes with it.
    releaseAll(list);
}

TEST_F(SdpStreamTest, VerifySequenceOfCountsAndChecksTheOuterSequence) {
    struct Case {
        const char* what;
        Bytes bytes;
        SDP_TYPE ofType;
        const UCHAR* sizes;
        HRESULT result;
        ULONG found;
    };
    // The sizes are passed without a count, so the 0 closes the list.
    static const UCHAR twoOrFour[] = {2, 4, 0};
    // A failure reports 0 found even if good elements came first, as with the alternative after a
    // sequence. Unlike Validate, this call takes one outer sequence that fills the buffer exactly.
    // The type that does not exist is refused although the sequence is empty, so it is checked
    // apart from the elements.
    const Case cases[] = {
        {"two records", {0x35, 0x04, 0x35, 0x00, 0x35, 0x00}, SDP_TYPE_SEQUENCE, nullptr, S_OK, 2},
        {"no records", {0x35, 0x00}, SDP_TYPE_SEQUENCE, nullptr, S_OK, 0},
        {"an alternative among them", {0x35, 0x04, 0x35, 0x00, 0x3D, 0x00}, SDP_TYPE_SEQUENCE, nullptr, E_FAIL, 0},
        {"containers of either kind", {0x35, 0x04, 0x35, 0x00, 0x3D, 0x00}, SDP_TYPE_CONTAINER, nullptr, S_OK, 2},
        {"UUIDs of listed sizes", {0x35, 0x08, 0x19, 0x11, 0x01, 0x1A, 0, 0, 0x11, 0x01}, SDP_TYPE_UUID, twoOrFour, S_OK, 2},
        {"a UUID of another size", {0x35, 0x05, 0x19, 0x11, 0x01, 0x08, 0x01}, SDP_TYPE_UUID, twoOrFour, E_FAIL, 0},
        {"outer element not a sequence", {0x3D, 0x00}, SDP_TYPE_SEQUENCE, nullptr, E_FAIL, 0},
        {"bytes after the sequence", {0x35, 0x00, 0x35, 0x00}, SDP_TYPE_SEQUENCE, nullptr, E_FAIL, 0},
        {"sequence longer than the buffer", {0x35, 0x04, 0x35, 0x00}, SDP_TYPE_SEQUENCE, nullptr, E_FAIL, 0},
        {"element past the sequence", {0x35, 0x02, 0x35, 0x03, 0x09}, SDP_TYPE_SEQUENCE, nullptr, E_FAIL, 0},
        {"type that does not exist", {0x35, 0x00}, SDP_TYPE(9), nullptr, E_INVALIDARG, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExactBuffer buffer(c.bytes);
        // A value that no case expects, so a count left unwritten shows in the failing cases too.
        ULONG found = 0xCCCCCCCC;
        EXPECT_EQ(stream->VerifySequenceOf(buffer.data(), buffer.size, c.ofType,
                                           const_cast<UCHAR*>(c.sizes), &found),
                  c.result);
        EXPECT_EQ(found, c.found);
    }
    UCHAR bytes[] = {0x35, 0x00};
    // A missing count pointer has an error of its own, while a null stream is an invalid argument
    // and still clears the count.
    EXPECT_EQ(stream->VerifySequenceOf(bytes, 2, SDP_TYPE_SEQUENCE, nullptr, nullptr), E_POINTER);
    ULONG found = 7;
    EXPECT_EQ(stream->VerifySequenceOf(nullptr, 2, SDP_TYPE_SEQUENCE, nullptr, &found), E_INVALIDARG);
    EXPECT_EQ(found, 0u);
}

TEST_F(SdpStreamTest, RetrieveRecordsAllOrNothing) {
    // The first record is good and the second ends after its id, so a reader that makes records
    // one by one has to give the first back.
    const Bytes two = {0x35, 0x0C, 0x35, 0x05, 0x09, 0x00, 0x00, 0x08, 0x01,
                       0x35, 0x03, 0x09, 0x00, 0x01 /* id without value */};
    const Bytes good = {0x35, 0x0D, 0x35, 0x05, 0x09, 0x00, 0x00, 0x08, 0x01,
                        0x35, 0x04, 0x09, 0x00, 0x01, 0x00};
    {
        ExactBuffer buffer(good);
        ULONG count = 0;
        ASSERT_EQ(stream->RetrieveRecords(buffer.data(), buffer.size, nullptr, &count), S_OK);
        EXPECT_EQ(count, 2u);
        // The third slot lies beyond the room stated in count. Its made-up pointer is only
        // compared, not followed.
        ISdpRecord* slots[3] = {nullptr, nullptr, reinterpret_cast<ISdpRecord*>(0xCC)};
        count = 2;
        ASSERT_EQ(stream->RetrieveRecords(buffer.data(), buffer.size, slots, &count), S_OK);
        EXPECT_EQ(count, 2u);
        EXPECT_NE(slots[0], nullptr);
        EXPECT_NE(slots[1], nullptr);
        EXPECT_EQ(slots[2], reinterpret_cast<ISdpRecord*>(0xCC));  // canary after the array
        // Both values are plain ones, and the two records are counted by their kind.
        EXPECT_EQ(com::ComAccounting::instance().liveObjectsByKind().at("SdpRecord"), 2u);
        slots[0]->Release();
        slots[1]->Release();

        // Room for one: the first is retrieved.
        count = 1;
        // Too little room is not an error: the call succeeds with as many records as fit, and
        // count does not tell that there was a second one.
        ASSERT_EQ(stream->RetrieveRecords(buffer.data(), buffer.size, slots, &count), S_OK);
        EXPECT_EQ(count, 1u);
        slots[0]->Release();
    }
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Ids must be 16-bit unsigned integers: a UUID of the same two bytes is refused. A record of 4
    // bytes holds its id and the header 08 but not the value byte. The last case is sound down to
    // the value, whose sequence holds the invalid header 01, so values are checked inside as well.
    const Case malformed[] = {
        {"a record with an odd number of elements", two},
        {"an attribute id of 8 bits", {0x35, 0x06, 0x35, 0x04, 0x08, 0x00, 0x08, 0x01}},
        {"an attribute id of 32 bits", {0x35, 0x09, 0x35, 0x07, 0x0A, 0, 0, 0, 0, 0x08, 0x01}},
        {"an attribute id that is a UUID", {0x35, 0x07, 0x35, 0x05, 0x19, 0, 0, 0x08, 0x01}},
        {"a record that is not a sequence", {0x35, 0x02, 0x3D, 0x00}},
        {"a value past its record", {0x35, 0x07, 0x35, 0x04, 0x09, 0x00, 0x00, 0x08, 0x01}},
        {"bad bytes inside a value", {0x35, 0x08, 0x35, 0x06, 0x09, 0x00, 0x01, 0x35, 0x01, 0x01}},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.what);
        ExactBuffer buffer(c.bytes);
        // Both slots start as non-null garbage. After a failure they must be null, so that a
        // caller who releases whatever is not null finds nothing.
        ISdpRecord* slots[2] = {reinterpret_cast<ISdpRecord*>(0xCC), reinterpret_cast<ISdpRecord*>(0xCC)};
        ULONG count = 2;
        EXPECT_EQ(stream->RetrieveRecords(buffer.data(), buffer.size, slots, &count), E_FAIL);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(slots[0], nullptr);
        EXPECT_EQ(slots[1], nullptr);
        EXPECT_EQ(com::ComAccounting::instance().usage().liveObjects, 1u);  // the stream alone
    }
    // The missing count pointer decides the result, although the stream is null and empty as well.
    EXPECT_EQ(stream->RetrieveRecords(nullptr, 0, nullptr, nullptr), E_POINTER);
}

// Every kind of value as GetAttribute hands it out, with a canary after the node.
TEST_F(SdpStreamTest, GetAttributeFillsEveryKindOfNode) {
    const Bytes attributes = {
        0x09, 0x00, 0x01, 0x00,                                    // nil
        0x09, 0x00, 0x02, 0x08, 0xFE,                              // u8
        0x09, 0x00, 0x03, 0x09, 0x12, 0x34,                        // u16
        0x09, 0x00, 0x04, 0x0A, 0x12, 0x34, 0x56, 0x78,            // u32
        0x09, 0x00, 0x05, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8,            // u64
        0x09, 0x00, 0x06, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,  // u128
        0x09, 0x00, 0x07, 0x10, 0xFE,                              // i8
        0x09, 0x00, 0x08, 0x11, 0xFF, 0xFE,                        // i16
        0x09, 0x00, 0x09, 0x12, 0xFF, 0xFF, 0xFF, 0xFD,            // i32
        0x09, 0x00, 0x0A, 0x19, 0x00, 0x03,                        // uuid16
        0x09, 0x00, 0x0B, 0x1A, 0x00, 0x01, 0x11, 0x01,            // uuid32
        0x09, 0x00, 0x0C, 0x1C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00,
        0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB,            // uuid128 of RFCOMM
        0x09, 0x00, 0x0D, 0x28, 0x01,                              // boolean
        0x09, 0x00, 0x0E, 0x25, 0x03, 'a', 0x00, 0xE4,             // text with a 0 and a high byte
        0x09, 0x00, 0x0F, 0x45, 0x02, 'h', 'i',                    // URL
        0x09, 0x01, 0x00, 0x35, 0x02, 0x08, 0x03,                  // sequence
    };
    // The outer length is two more than the attributes and must fit one byte, so 253 is the most
    // that can be added up here.
    ASSERT_LT(attributes.size(), 0xFEu);
    Bytes answer = {0x35, BYTE(attributes.size() + 2), 0x35, BYTE(attributes.size())};
    answer.insert(answer.end(), attributes.begin(), attributes.end());
    auto list = records(answer);
    ASSERT_EQ(list.size(), 1u);
    ISdpRecord* r = list[0];

    // The canary follows the node directly, so a write longer than the node changes it.
    struct Slot {
        NodeData node;
        BYTE canary[8];
    };
    auto get = [&](USHORT id, HRESULT expected = S_OK) {
        Slot slot;
        // The node is filled as well, so bytes that GetAttribute leaves unwritten show up as 0xCC
        // and not as a chance 0.
        std::memset(&slot, canaryByte, sizeof slot);
        EXPECT_EQ(r->GetAttribute(id, &slot.node), expected) << id;
        for (BYTE b : slot.canary) EXPECT_EQ(b, canaryByte);
        // Returned as a plain copy: text and URL pointers in it still have to be freed by the
        // caller.
        return slot.node;
    };
    NodeData n = get(1);
    EXPECT_EQ(n.type, SDP_TYPE_NIL);
    EXPECT_EQ(n.specificType, SDP_ST_NONE);
    n = get(2);
    EXPECT_EQ(n.type, SDP_TYPE_UINT);
    EXPECT_EQ(n.specificType, SDP_ST_UINT8);
    EXPECT_EQ(n.u.uint8, 0xFE);
    // Read through a wider member: the byte and zeros above it.
    EXPECT_EQ(n.u.uuid16, 0x00FE);
    EXPECT_EQ(n.u.uint64, 0xFEu);
    n = get(3);
    EXPECT_EQ(n.specificType, SDP_ST_UINT16);
    EXPECT_EQ(n.u.uint16, 0x1234);
    EXPECT_EQ(n.u.uint8, 0x34);  // little-endian, as the handheld
    n = get(4);
    EXPECT_EQ(n.specificType, SDP_ST_UINT32);
    EXPECT_EQ(n.u.uint32, 0x12345678u);
    n = get(5);
    EXPECT_EQ(n.specificType, SDP_ST_UINT64);
    EXPECT_EQ(n.u.uint64, 0x0102030405060708ull);
    n = get(6);
    EXPECT_EQ(n.specificType, SDP_ST_UINT128);
    // The first eight bytes of the stream are the high half.
    EXPECT_EQ(n.u.uint128.HighPart, 0x0102030405060708ull);
    EXPECT_EQ(n.u.uint128.LowPart, 0x090A0B0C0D0E0F10ull);
    n = get(7);
    EXPECT_EQ(n.type, SDP_TYPE_INT);
    EXPECT_EQ(n.specificType, SDP_ST_INT8);
    EXPECT_EQ(n.u.int8, -2);
    n = get(8);
    EXPECT_EQ(n.specificType, SDP_ST_INT16);
    EXPECT_EQ(n.u.int16, -2);
    n = get(9);
    EXPECT_EQ(n.specificType, SDP_ST_INT32);
    EXPECT_EQ(n.u.int32, -3);
    n = get(10);
    EXPECT_EQ(n.type, SDP_TYPE_UUID);
    EXPECT_EQ(n.specificType, SDP_ST_UUID16);
    EXPECT_EQ(n.u.uuid16, 0x0003);
    n = get(11);
    EXPECT_EQ(n.specificType, SDP_ST_UUID32);
    EXPECT_EQ(n.u.uuid32, 0x00011101u);
    EXPECT_EQ(n.u.uuid16, 0x1101);  // its low half
    n = get(12);
    EXPECT_EQ(n.specificType, SDP_ST_UUID128);
    EXPECT_TRUE(n.u.uuid128 == shortUuid(3));
    // A reader may thus look at uuid16 whatever the width of the UUID, as the search walk at the
    // end of the tests does for RFCOMM.
    EXPECT_EQ(n.u.uuid16, 0x0003);  // the low half of its first field
    n = get(13);
    EXPECT_EQ(n.type, SDP_TYPE_BOOLEAN);
    EXPECT_EQ(n.u.booleanVal, 1);

    // Taken just before the call, so that the one block the text adds can be told from any already
    // there.
    const ULONG blocksBefore = ULONG(com::ComAccounting::instance().usage().liveAllocations);
    n = get(14);
    EXPECT_EQ(n.type, SDP_TYPE_STRING);
    ASSERT_EQ(n.u.str.length, 3u);
    EXPECT_EQ(std::memcmp(n.u.str.val, "a\0\xE4", 3), 0);
    EXPECT_EQ(n.u.str.val[3], 0);  // a terminator beyond the length
    EXPECT_EQ(com::ComAccounting::instance().usage().liveAllocations, blocksBefore + 1);
    // Three bytes of text and the terminator. No other bytes are counted at this point, so the
    // record's own storage is not part of this figure.
    EXPECT_EQ(com::ComAccounting::instance().usage().liveBytes, 4u);
    // The caller owns the copy of the text and has to free it with the COM allocator.
    CoTaskMemFree(n.u.str.val);
    n = get(15);
    EXPECT_EQ(n.type, SDP_TYPE_URL);
    ASSERT_EQ(n.u.url.length, 2u);
    EXPECT_EQ(std::memcmp(n.u.url.val, "hi", 2), 0);
    CoTaskMemFree(n.u.url.val);

    n = get(0x100);
    EXPECT_EQ(n.type, SDP_TYPE_CONTAINER);
    // Borrowed from the record: GetAttribute adds no reference, so the test does not release it.
    ISdpNodeContainer* container = n.u.container;
    // The canary after the enum shows whether GetType writes more than the enum's own size.
    struct {
        NodeContainerType kind;
        BYTE canary[8];
    } type;
    std::memset(&type, canaryByte, sizeof type);
    EXPECT_EQ(container->GetType(&type.kind), S_OK);
    EXPECT_EQ(type.kind, NodeContainerTypeSequence);
    for (BYTE b : type.canary) EXPECT_EQ(b, canaryByte);
    struct {
        ULONG value;
        BYTE canary[8];
    } count;
    std::memset(&count, canaryByte, sizeof count);
    EXPECT_EQ(container->GetNodeCount(&count.value), S_OK);
    EXPECT_EQ(count.value, 1u);
    for (BYTE b : count.canary) EXPECT_EQ(b, canaryByte);
    auto getNode = [&](ULONG index, HRESULT expected) {
        Slot slot;
        std::memset(&slot, canaryByte, sizeof slot);
        EXPECT_EQ(container->GetNode(index, &slot.node), expected) << index;
        for (BYTE b : slot.canary) EXPECT_EQ(b, canaryByte);
        return slot.node;
    };
    NodeData inner = getNode(0, S_OK);
    EXPECT_EQ(inner.specificType, SDP_ST_UINT8);
    EXPECT_EQ(inner.u.uint8, 3);
    // The sequence has one node, so index 1 is the first one out of range. The node is still
    // cleared to nil and zero.
    inner = getNode(1, E_INVALIDARG);
    EXPECT_EQ(inner.type, SDP_TYPE_NIL);
    EXPECT_EQ(inner.u.uint64, 0u);
    EXPECT_EQ(container->GetNode(0, nullptr), E_POINTER);
    EXPECT_EQ(container->GetNodeCount(nullptr), E_POINTER);
    EXPECT_EQ(container->GetType(nullptr), E_POINTER);
    // The same container again: the record's own, not a new object.
    EXPECT_EQ(get(0x100).u.container, container);

    // An id the record does not have is an invalid argument, and the node is cleared here too.
    n = get(0x200, E_INVALIDARG);
    EXPECT_EQ(n.type, SDP_TYPE_NIL);
    EXPECT_EQ(r->GetAttribute(1, nullptr), E_POINTER);

    USHORT* ids = nullptr;
    ULONG idCount = 0;
    // The list is a block of its own that the caller frees; it comes sorted by id, 1 to 15 and
    // then 0x100.
    ASSERT_EQ(r->GetAttributeList(&ids, &idCount), S_OK);
    ASSERT_EQ(idCount, 16u);
    EXPECT_EQ(com::ComAccounting::instance().usage().liveBytes, 16 * sizeof(USHORT));  // exactly
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[14], 15);
    EXPECT_EQ(ids[15], 0x100);
    CoTaskMemFree(ids);
    releaseAll(list);
}

TEST_F(SdpStreamTest, ServiceClassIsTheFirstClassIdAs128Bits) {
    struct Case {
        const char* what;
        Bytes classList;  // the value of attribute 1, or nothing for no attribute 1
        HRESULT result;
        GUID expected;
    };
    // Short ids are widened on the Bluetooth base, and only the first entry counts: 0x1203 behind
    // 0x1101 is ignored. If the first entry is not a UUID, a later UUID is not taken in its place.
    const Case cases[] = {
        {"16-bit", {0x35, 0x06, 0x19, 0x11, 0x01, 0x19, 0x12, 0x03}, S_OK, sppUuid},
        {"32-bit", {0x35, 0x05, 0x1A, 0x00, 0x00, 0x11, 0x03}, S_OK, shortUuid(0x1103)},
        {"128-bit", {0x35, 0x11, 0x1C, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                     0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}, S_OK, sppUuid},
        {"empty list", {0x35, 0x00}, E_FAIL, GUID{}},
        {"first is not a UUID", {0x35, 0x05, 0x08, 0x01, 0x19, 0x11, 0x01}, E_FAIL, GUID{}},
        {"not a list", {0x19, 0x11, 0x01}, E_FAIL, GUID{}},
        {"no attribute 1", {}, E_FAIL, GUID{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record starts with its handle, so the class list has to be found by its id and not
        // by its position.
        Bytes record = {0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00};
        if (!c.classList.empty()) {
            record.insert(record.end(), {0x09, 0x00, 0x01});
            record.insert(record.end(), c.classList.begin(), c.classList.end());
        }
        // The size is taken before the header goes in, so it counts the content alone: 8 + 3 + 8 =
        // 19 in the 16-bit case, and 21 for the answer around it.
        record.insert(record.begin(), {0x35, BYTE(record.size())});
        Bytes answer = {0x35, BYTE(record.size())};
        answer.insert(answer.end(), record.begin(), record.end());
        auto list = records(answer);
        ASSERT_EQ(list.size(), 1u);
        struct {
            GUID found = sppUuid;  // what a caller's GUID held from the record before
            BYTE canary[8];
        } out;
        // Only the canary is filled; the GUID keeps its earlier value, so a failing call has to
        // clear it to match the expected zeros.
        std::memset(out.canary, canaryByte, sizeof out.canary);
        EXPECT_EQ(list[0]->GetServiceClass(&out.found), c.result);
        EXPECT_TRUE(out.found == c.expected);
        for (BYTE b : out.canary) EXPECT_EQ(b, canaryByte);
        EXPECT_EQ(list[0]->GetServiceClass(nullptr), E_POINTER);
        releaseAll(list);
    }
}

TEST_F(SdpStreamTest, OutOfMemoryGivesBackWhatWasMade) {
    const Bytes answer = {0x35, 0x0B, 0x35, 0x09, 0x09, 0x01, 0x00, 0x25, 0x04, 'N', 'a', 'm', 'e'};
    auto list = records(answer);
    ASSERT_EQ(list.size(), 1u);
    // Set only now, because the record has to be made first. From here on the next allocation
    // fails.
    com::ComAccounting::instance().limitAllocations(0);
    NodeData node;
    std::memset(&node, canaryByte, sizeof node);
    // The failure must not leave a half-filled node: type and pointer are both cleared, so a
    // caller has nothing to free.
    EXPECT_EQ(list[0]->GetAttribute(0x100, &node), E_OUTOFMEMORY);
    EXPECT_EQ(node.type, SDP_TYPE_NIL);
    EXPECT_EQ(node.u.str.val, nullptr);
    USHORT* ids = reinterpret_cast<USHORT*>(0xCC);
    ULONG count = 9;
    EXPECT_EQ(list[0]->GetAttributeList(&ids, &count), E_OUTOFMEMORY);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0u);
    // The limit belongs to an object shared by all tests and would make later ones fail if it
    // stayed.
    com::ComAccounting::instance().limitAllocations(std::nullopt);
    releaseAll(list);
}

// A node container is its record's: its references are the record's, so that a caller holding
// one keeps the record (and every container of it) alive.
TEST_F(SdpStreamTest, AContainerHeldByACallerKeepsItsRecord) {
    auto list = records({0x35, 0x09, 0x35, 0x07, 0x09, 0x00, 0x04, 0x35, 0x02, 0x08, 0x03});
    ASSERT_EQ(list.size(), 1u);
    NodeData node;
    ASSERT_EQ(list[0]->GetAttribute(4, &node), S_OK);
    ISdpNodeContainer* container = node.u.container;
    // The result is 2 because the count is the record's: one reference from the list and this one.
    // It also shows that GetAttribute did not add any.
    EXPECT_EQ(container->AddRef(), 2u);
    EXPECT_EQ(list[0]->Release(), 1u);
    // The list's reference is already given back, so the pointer is dropped without another
    // release.
    list.clear();

    ULONG count = 0;
    EXPECT_EQ(container->GetNodeCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    void* same = nullptr;
    // Success adds a reference, which the first Release of the container below gives back.
    ASSERT_EQ(container->QueryInterface(IID_ISdpNodeContainer, &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(container));
    EXPECT_EQ(container->Release(), 1u);
    void* other = reinterpret_cast<void*>(0xCC);
    // Sharing the record's references does not make the container a record: it refuses that
    // interface and clears the pointer.
    EXPECT_EQ(container->QueryInterface(IID_ISdpRecord, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(com::ComAccounting::instance().liveObjectsByKind(),
              (std::map<std::string, std::size_t>{{"SdpNodeContainer", 1}, {"SdpRecord", 1}, {"SdpStream", 1}}));
    EXPECT_EQ(container->Release(), 0u);  // the record goes with it
    EXPECT_EQ(com::ComAccounting::instance().usage().liveObjects, 1u);
}

// CreateFromStream replaces a record's attributes, or on failure keeps them; containers handed
// out before stay valid while the record lives.
TEST_F(SdpStreamTest, CreateFromStreamReplacesTheAttributesOrKeepsThem) {
    auto list = records({0x35, 0x09, 0x35, 0x07, 0x09, 0x00, 0x04, 0x35, 0x02, 0x08, 0x03});
    ASSERT_EQ(list.size(), 1u);
    ISdpRecord* record = list[0];
    NodeData node;
    ASSERT_EQ(record->GetAttribute(4, &node), S_OK);
    // Kept without a reference of its own, so it relies on the test holding the record until the
    // end.
    ISdpNodeContainer* earlier = node.u.container;

    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT result;
        USHORT present, absent;
    };
    // The cases run in order on one record, and each failure is checked against what the success
    // before it left: 0x0100 present and 4 absent. The bytes are a record alone, without the outer
    // sequence around it.
    const Case cases[] = {
        {"another record", {0x35, 0x0A, 0x09, 0x01, 0x00, 0x08, 0x07, 0x09, 0x00, 0x00, 0x08, 0x01}, S_OK, 0x100, 4},
        {"a record cut short", {0x35, 0x05, 0x09, 0x00, 0x04, 0x08}, E_FAIL, 0x100, 4},
        {"not a sequence", {0x3D, 0x00}, E_FAIL, 0x100, 4},
        {"ids out of order, one twice", {0x35, 0x0F, 0x09, 0x00, 0x09, 0x08, 0x01, 0x09, 0x00, 0x04,
                                         0x08, 0x02, 0x09, 0x00, 0x09, 0x08, 0x03}, S_OK, 9, 0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExactBuffer buffer(c.bytes);
        EXPECT_EQ(record->CreateFromStream(buffer.data(), buffer.size), c.result);
        EXPECT_EQ(record->GetAttribute(c.present, &node), S_OK);
        EXPECT_EQ(record->GetAttribute(c.absent, &node), E_INVALIDARG);
    }
    USHORT* ids = nullptr;
    ULONG idCount = 0;
    ASSERT_EQ(record->GetAttributeList(&ids, &idCount), S_OK);
    // The ids 9, 4 and 9 give two attributes, listed in order of id.
    ASSERT_EQ(idCount, 2u);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 9);
    CoTaskMemFree(ids);
    ASSERT_EQ(record->GetAttribute(9, &node), S_OK);
    EXPECT_EQ(node.u.uint8, 3);  // the later of the two

    // The container is readable with its first content although the attributes have been replaced
    // twice since.
    ASSERT_EQ(earlier->GetNode(0, &node), S_OK);
    EXPECT_EQ(node.u.uint8, 3);
    UCHAR one = 0x35;
    EXPECT_EQ(record->CreateFromStream(nullptr, 2), E_INVALIDARG);
    EXPECT_EQ(record->CreateFromStream(&one, 0), E_INVALIDARG);
    releaseAll(list);
}

// The service search as the applet makes it, through the platform calls alone, on the default
// world's scanner; afterwards nothing is left.
TEST(SdpSearchWalkTest, AScannerWithTwoSerialPortsWalkedAsTheSystemWalksIt) {
    const auto world = bluetooth::World::defaultWorld();
    const bluetooth::RemoteDevice* scanner = nullptr;
    // Points into the world's own list, so the world has to outlive it.
    for (const auto& device : world.devices)
        if (device.name == "Barcode Scanner") scanner = &device;
    ASSERT_NE(scanner, nullptr);
    Bytes blob = bluetooth::sdpResponseFor(*scanner);

    // S_OK and not S_FALSE, so COM must not have been started on this thread before.
    // CoUninitialize below balances it.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ISdpStream* stream = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SdpStream, nullptr, CLSCTX_INPROC_SERVER, IID_ISdpStream,
                               reinterpret_cast<LPVOID*>(&stream)),
              S_OK);
    // The applet's order: check the bytes, count the records, make room for that many, then
    // retrieve them.
    ASSERT_EQ(stream->Validate(blob.data(), ULONG(blob.size()), nullptr), S_OK);
    ULONG count = 0;
    ASSERT_EQ(stream->VerifySequenceOf(blob.data(), ULONG(blob.size()), SDP_TYPE_SEQUENCE, nullptr, &count), S_OK);
    ASSERT_EQ(count, 2u);
    // The array holds only pointers and comes from the COM allocator, so it is freed apart from
    // the records it points to.
    auto** records = static_cast<ISdpRecord**>(CoTaskMemAlloc(count * sizeof(ISdpRecord*)));
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(stream->RetrieveRecords(blob.data(), ULONG(blob.size()), records, &count), S_OK);
    // The records do not need the stream that made them, so it can go before they are read.
    stream->Release();

    std::vector<std::pair<int, std::string>> found;  // channel, name
    for (ULONG i = 0; i < count; ++i) {
        GUID serviceClass{};
        EXPECT_EQ(records[i]->GetServiceClass(&serviceClass), S_OK);
        EXPECT_TRUE(serviceClass == sppUuid);

        NodeData classes{};
        // The containers read from here on are borrowed from the record and are not released one
        // by one.
        ASSERT_EQ(records[i]->GetAttribute(1, &classes), S_OK);
        ASSERT_EQ(classes.type, SDP_TYPE_CONTAINER);
        ULONG classCount = 0;
        classes.u.container->GetNodeCount(&classCount);
        NodeData first{};
        ASSERT_EQ(classes.u.container->GetNode(0, &first), S_OK);
        EXPECT_EQ(first.specificType, SDP_ST_UUID16);
        EXPECT_EQ(first.u.uuid16, 0x1101);

        NodeData protocols{};
        ASSERT_EQ(records[i]->GetAttribute(4, &protocols), S_OK);
        ASSERT_EQ(protocols.type, SDP_TYPE_CONTAINER);
        ULONG descriptors = 0;
        protocols.u.container->GetNodeCount(&descriptors);
        // Each descriptor is a sequence that starts with a protocol id and may go on with
        // parameters; the channel is the part right after RFCOMM's id.
        for (ULONG d = 0; d < descriptors; ++d) {
            NodeData descriptor{};
            protocols.u.container->GetNode(d, &descriptor);
            if (descriptor.type != SDP_TYPE_CONTAINER) continue;
            ULONG parts = 0;
            descriptor.u.container->GetNodeCount(&parts);
            for (ULONG k = 0; k < parts; ++k) {
                NodeData part{};
                descriptor.u.container->GetNode(k, &part);
                // The type is not looked at, so a number can match as well. Port B has channel 3:
                // its RFCOMM id matches at k = 0, and the channel itself reads as 0x0003 at k = 1,
                // where only the test for the last part keeps it from being taken for a protocol.
                if (part.u.uuid16 != 0x0003 || k + 1 == parts) continue;
                NodeData channel{};
                descriptor.u.container->GetNode(k + 1, &channel);
                ASSERT_EQ(channel.specificType, SDP_ST_UINT8);
                NodeData name{};
                ASSERT_EQ(records[i]->GetAttribute(0x100, &name), S_OK);
                ASSERT_EQ(name.type, SDP_TYPE_STRING);
                // The name is copied by its length, without relying on the terminator, before its
                // block is freed.
                found.emplace_back(channel.u.uint8, std::string(name.u.str.val, name.u.str.length));
                CoTaskMemFree(name.u.str.val);
            }
        }
    }
    // The records go before the array that holds their pointers, and both before COM is shut down.
    for (ULONG i = 0; i < count; ++i) records[i]->Release();
    CoTaskMemFree(records);
    CoUninitialize();

    // Compared in the order of the records, so the order of the services in the answer matters
    // too.
    EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{{1, "Port A"}, {3, "Port B"}}));
    EXPECT_TRUE(com::ComAccounting::instance().usage().clean());
}

}  // namespace
