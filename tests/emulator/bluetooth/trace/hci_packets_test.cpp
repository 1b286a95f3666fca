// The radio trace's packets byte for byte: what a controller carries for each operation, the
// RFCOMM check sequence against the frames every TS 07.10 text gives, the secrets of pairing
// replaced by their mark, and the btsnoop file's header and records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "emulator/bluetooth/trace/btsnoop_file.h"
#include "emulator/bluetooth/sdp/sdp_restriction.h"
#include "emulator/bluetooth/trace/hci_packets.h"
#include "platform/sdp.h"
#include "support/pelmora_command.h"
#include "support/temp_folder.h"

namespace {

using namespace pelmora::emu::bluetooth::trace;
using Bytes = std::vector<std::uint8_t>;

// Compares the output of the packet builders with byte strings written out by hand, so that a
// wrong length, byte order or check shows at the exact byte. The builders nest: an L2CAP frame
// goes into aclData, and the finished packet goes to BtsnoopFile with a direction and a time. The
// trace test reads the finished file back from disk, and the last test feeds caller restrictions
// through SdpRestriction::read before turning them into SDP requests and answers.
constexpr BT_ADDR scanner = 0x00809825A1B2ull;

TEST(HciPackets, EachOperationIsTheControllersBytes) {
    // HCI and L2CAP numbers go out low byte first, so scanner appears as B2 A1 25 98 80 00, while
    // SDP numbers go high byte first. In the ACL case handle 0x0E00 shares its 16 bits with the
    // packet flags, giving 0x2E00, and the length 0x0C counts the 4 byte L2CAP header plus its 8
    // byte payload.
    const struct {
        const char* what;
        Packet packet;
        Bytes bytes;
    } cases[] = {
        {"inquiry, general access code", inquiryCommand(16, 0), {0x01, 0x01, 0x04, 0x05, 0x33, 0x8B, 0x9E, 0x10, 0x00}},
        {"command status", commandStatus(opcode::inquiry), {0x04, 0x0F, 0x04, 0x00, 0x01, 0x01, 0x04}},
        {"inquiry result", inquiryResult(scanner, 0x1F00),
         {0x04, 0x02, 0x0F, 0x01, 0xB2, 0xA1, 0x25, 0x98, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {"connection complete", connectionComplete(status::success, 0x0E00, scanner),
         {0x04, 0x03, 0x0B, 0x00, 0x00, 0x0E, 0xB2, 0xA1, 0x25, 0x98, 0x80, 0x00, 0x01, 0x00}},
        {"disconnect", disconnect(0x0001, status::remoteUserEnded), {0x01, 0x06, 0x04, 0x03, 0x01, 0x00, 0x13}},
        {"authentication complete, no PIN", authenticationComplete(status::pinOrKeyMissing, 0x0E01), {0x04, 0x06, 0x03, 0x06, 0x01, 0x0E}},
        {"L2CAP connection request for SDP in ACL",
         aclData(0x0E00, connectionRequest(1, sdpPsm, 0x0040)),
         {0x02, 0x00, 0x2E, 0x0C, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x01, 0x04, 0x00, 0x01, 0x00, 0x40, 0x00}},
        {"SDP request for every L2CAP record",
         sdpSearchAttributeRequest(7, 0x0100),
         {0x06, 0x00, 0x07, 0x00, 0x0F, 0x35, 0x03, 0x19, 0x01, 0x00, 0xFF, 0xFF, 0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0x00}},
        {"RFCOMM SABM on the control channel", rfcommFrame(0, true, rfcomm::sabm | rfcomm::pollFinal), {0x03, 0x3F, 0x01, 0x1C}},
        {"RFCOMM UA on the control channel", rfcommFrame(0, true, rfcomm::ua | rfcomm::pollFinal), {0x03, 0x73, 0x01, 0xD7}},
        {"RFCOMM DISC on the control channel", rfcommFrame(0, true, rfcomm::disc | rfcomm::pollFinal), {0x03, 0x53, 0x01, 0xFD}},
        {"RFCOMM data from the device, its check over address and control only",
         rfcommFrame(2, false, rfcomm::uih, "OK"), {0x09, 0xEF, 0x05, 'O', 'K', 0x40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.packet, c.bytes);
    }
    // A frame longer than 127 bytes takes two length bytes, the check still over two.
    const Packet longer = rfcommFrame(2, false, rfcomm::uih, std::string(200, 'x'));
    ASSERT_EQ(longer.size(), 2u + 2u + 200u + 1u);
    // The low bit of the first length byte is clear to say that a second follows: 200 splits into
    // 72, sent as 0x90, and 1. In the short "OK" frame above, 2 becomes 0x05 with that bit set.
    EXPECT_EQ(longer[2], (200 & 0x7F) << 1);
    EXPECT_EQ(longer[3], 200 >> 7);
    EXPECT_EQ(longer.back(), rfcommCheck(longer.data(), 2));
}

// The builders take just the address, so no real PIN or key can reach a packet through them. The
// length 0x17 is 6 address bytes, 1 for the PIN length and 16 marks.
TEST(HciPackets, PinsAndLinkKeysAreMarkedWhateverTheyWere) {
    // The PIN reply says sixteen characters, all of them the mark, for every PIN.
    Bytes pinReply = {0x01, 0x0D, 0x04, 0x17, 0xB2, 0xA1, 0x25, 0x98, 0x80, 0x00, 0x10};
    pinReply.insert(pinReply.end(), 16, '*');
    EXPECT_EQ(pinCodeReply(scanner), pinReply);

    // A link key has a fixed size and no length byte of its own, hence 0x16, one less than for the
    // PIN.
    Bytes keyReply = {0x01, 0x0B, 0x04, 0x16, 0xB2, 0xA1, 0x25, 0x98, 0x80, 0x00};
    keyReply.insert(keyReply.end(), 16, 0x2A);
    EXPECT_EQ(linkKeyReply(scanner), keyReply);

    const Packet notification = linkKeyNotification(scanner);
    ASSERT_EQ(notification.size(), 3u + 6u + 16u + 1u);
    EXPECT_EQ(Bytes(notification.begin() + 9, notification.begin() + 25), Bytes(16, 0x2A));
}

// The name field is 248 bytes whatever the name's length, and starts at offset 10, after 3 header
// bytes, the status and the address. "Barcode Scanner" fills 10 to 24, so its ending zero is at
// 25.
TEST(HciPackets, RemoteNamesAreCutToTheFieldAndEndInZero) {
    const Packet named = remoteNameComplete(status::success, scanner, "Barcode Scanner");
    ASSERT_EQ(named.size(), 3u + 1u + 6u + 248u);
    EXPECT_EQ(std::string(named.begin() + 10, named.begin() + 25), "Barcode Scanner");
    EXPECT_EQ(named[25], 0);
    const Packet longest = remoteNameComplete(status::success, scanner, std::string(300, 'n'));
    ASSERT_EQ(longest.size(), named.size());
    EXPECT_EQ(longest.back(), 0) << "247 bytes of name and its end";
    EXPECT_EQ(longest[longest.size() - 2], 'n');
}

TEST(BtsnoopFile, HeaderAndRecordsAsReadersExpectThem) {
    pelmora::testing::TempFolder folder;
    const auto file = folder.path() / "radio.btsnoop";
    {
        // The inner scope destroys the trace before the file is examined, so the checks see it
        // closed.
        BtsnoopFile trace(file);
        const auto when = std::chrono::system_clock::time_point(std::chrono::microseconds(1'000'000));
        trace.write(Direction::toController, inquiryCommand(16, 0), when);
        trace.write(Direction::fromController, aclData(1, l2capFrame(0x40, {0xAA})), when);
    }
    struct stat about {};
    ASSERT_EQ(::stat(file.c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0600u) << "a trace holds what the ports carried";

    const std::string bytes = pelmora::testing::readWholeFile(file);
    ASSERT_EQ(bytes.size(), 16u + (24u + 9u) + (24u + 10u));
    // The explicit length 16 is needed because the header contains zeros, at the first of which a
    // plain C string would end.
    EXPECT_EQ(bytes.substr(0, 16), std::string("btsnoop\0\0\0\0\x01\0\0\x03\xea", 16));
    // The casts to unsigned char matter where char is signed: 0xEA would otherwise widen to
    // 0xFFFFFFEA and spoil the higher bytes.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t((unsigned char)bytes[at]) << 24 | std::uint32_t((unsigned char)bytes[at + 1]) << 16 |
               std::uint32_t((unsigned char)bytes[at + 2]) << 8 | std::uint32_t((unsigned char)bytes[at + 3]);
    };
    // Lengths, flags (a command sent: 2; data received: 1), drops, and time since year 0.
    EXPECT_EQ(be32(16), 9u);
    // Equal to the length before it, since the packet is stored whole.
    EXPECT_EQ(be32(20), 9u);
    EXPECT_EQ(be32(24), 2u);
    EXPECT_EQ(be32(28), 0u);
    const std::uint64_t stamp = std::uint64_t(be32(32)) << 32 | be32(36);
    EXPECT_EQ(stamp, btsnoopEpochOffset + 1'000'000u);
    // The second record starts at 49, after the 16 byte header and the first record's 24 + 9
    // bytes; its flags lie 8 bytes in.
    EXPECT_EQ(be32(16 + 33 + 8), 1u);

    // A trace that cannot be written is refused naming the file.
    try {
        // Opening fails because the parent folder was never created.
        BtsnoopFile refused(folder.path() / "missing" / "radio.btsnoop");
        ADD_FAILURE() << "made";
    } catch (const TraceError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr((folder.path() / "missing" / "radio.btsnoop").string()));
    }
}

// A restricted search travels as the request of its kind, with the caller's UUIDs in their
// shortest form and its ranges; the handles of a service search answer travel bare.
TEST(HciPacketsTest, RestrictedSdpSearchesCarryTheirPatternAndRanges) {
    // Lays out a restriction as a caller would pass it, a fixed structure with the ranges running
    // on from pRange, and has the stack's own reader parse it.
    auto restriction = [](ULONG type, std::vector<SdpQueryUuid> uuids, std::vector<SdpAttributeRange> ranges,
                          ULONG handle = 0) {
        // Each range is two 16 bit attribute ids, hence 4 bytes; zero filling leaves the unused
        // UUID slots empty.
        Bytes data(sizeof(BTHNS_RESTRICTIONBLOB) + 4 * ranges.size(), 0);
        auto* blob = reinterpret_cast<BTHNS_RESTRICTIONBLOB*>(data.data());
        blob->type = type;
        blob->serviceHandle = handle;
        std::copy(uuids.begin(), uuids.end(), blob->uuids);
        blob->numRange = ULONG(ranges.size());
        std::memcpy(data.data() + offsetof(BTHNS_RESTRICTIONBLOB, pRange), ranges.data(), 4 * ranges.size());
        auto read = pelmora::emu::bluetooth::SdpRestriction::read(BLOB{ULONG(data.size()), data.data()});
        EXPECT_TRUE(read.has_value());
        return *read;
    };
    SdpQueryUuid serial{}, base32{}, own{};
    serial.u.uuid16 = 0x1101;
    serial.uuidType = SDP_ST_UUID16;
    base32.u.uuid32 = 0x12345678;
    base32.uuidType = SDP_ST_UUID32;
    // The fields rise from 01 to 10 in wire order, so a GUID field sent in the machine's byte
    // order would stand out.
    own.u.uuid128 = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
    own.uuidType = SDP_ST_UUID128;

    // A range with equal ends shrinks to a single 16 bit id, 09 00 00, while 0x0100 to 0x01FF
    // stays a 32 bit pair behind 0A.
    const auto both = restriction(SDP_SERVICE_SEARCH_ATTRIBUTE_REQUEST, {serial, base32}, {{0, 0}, {0x0100, 0x01FF}});
    EXPECT_EQ(sdpRestrictedRequest(7, both),
              (Bytes{0x06, 0x00, 0x07, 0x00, 0x17, 0x35, 0x08, 0x19, 0x11, 0x01, 0x1A, 0x12, 0x34, 0x56, 0x78,
                     0xFF, 0xFF, 0x35, 0x08, 0x09, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x01, 0xFF, 0x00}));
    EXPECT_EQ(sdpRestrictedResponse(7, both, {0x35, 0x00}), sdpSearchAttributeResponse(7, {0x35, 0x00}));

    const auto search = restriction(SDP_SERVICE_SEARCH_REQUEST, {own}, {});
    EXPECT_EQ(sdpRestrictedRequest(8, search),
              (Bytes{0x02, 0x00, 0x08, 0x00, 0x16, 0x35, 0x11, 0x1C, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0xFF, 0xFF, 0x00}));
    // Both 0A tags and the sequence header are dropped, and the count 2 is written twice, as total
    // and as current; 2 + 2 + 8 + 1 gives the length 0x0D.
    EXPECT_EQ(sdpRestrictedResponse(8, search, {0x35, 0x0A, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x01}),
              (Bytes{0x03, 0x00, 0x08, 0x00, 0x0D, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                     0x00, 0x01, 0x00}));

    // This kind names one record by its handle, so the request carries 00 01 00 00 where the
    // others have a UUID pattern.
    const auto attributes = restriction(SDP_SERVICE_ATTRIBUTE_REQUEST, {}, {{0x0001, 0x0001}}, 0x00010000);
    EXPECT_EQ(sdpRestrictedRequest(9, attributes),
              (Bytes{0x04, 0x00, 0x09, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x35, 0x03, 0x09, 0x00,
                     0x01, 0x00}));
    EXPECT_EQ(sdpRestrictedResponse(9, attributes, {0x35, 0x00}),
              (Bytes{0x05, 0x00, 0x09, 0x00, 0x05, 0x00, 0x02, 0x35, 0x00, 0x00}));
}

}  // namespace
