/*
 * Checks that fillPortRecord leaves a fully determined record and that rfcommProtocolUuid has the
 * expected bytes in memory.
 */
#include "common/port_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PortRecord, ClientPortWithEverythingElseZero) {
    PORTEMUPortParams record;
    // The 0xCC fill makes a byte that fillPortRecord leaves alone differ from the zeroed expected
    // record.
    std::memset(&record, 0xCC, sizeof(record));
    fillPortRecord(&record, 12, 0x0012ab34cd56ull);
    EXPECT_EQ(record.channel, 12);
    EXPECT_EQ(record.flocal, 0);
    EXPECT_EQ(record.device, 0x0012ab34cd56ull);

    PORTEMUPortParams expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.channel = 12;
    expected.device = 0x0012ab34cd56ull;
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0) << "padding or a field left set";
}

TEST(PortRecord, RfcommUuidIsTheBaseUuidWithProtocol3) {
    // The first three GUID fields lie in little-endian order, so 0x1000 appears as 0x00, 0x10.
    const unsigned char expected[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                                        0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    EXPECT_EQ(std::memcmp(&rfcommProtocolUuid, expected, 16), 0);
}

}  // namespace
