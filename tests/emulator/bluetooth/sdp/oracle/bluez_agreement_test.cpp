// Our encoder and parser objects against BlueZ's libbluetooth on the same bytes: the answers
// the stack encodes read to the same tree there, and hand-made answers, malformed ones
// included, get the same verdict and tree from both.
#include <gtest/gtest.h>

#include <algorithm>

#include "bluez_oracle.h"
#include "emulator/bluetooth/sdp/sdp_encoder.h"
#include "emulator/bluetooth/world.h"
#include "emulator/com/com_accounting.h"
#include "emulator/bluetooth/sdp/sdp_answer_walk.h"

using namespace pelmora::emu;
using Bytes = std::vector<BYTE>;

namespace {

// Verdicts are compared first, counts and trees only when both sides accept, because a refusal can
// leave a partial tree: readWithBluez returns the lines of the records it read before a bad one.
// Two refusals count as agreement, so a caller that needs acceptance has to check it itself.
void expectAgreement(const Bytes& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    const auto ours = sdp::walkSearchAnswer(bytes);
    const auto theirs = pelmora::testing::readWithBluez(bytes);
    EXPECT_EQ(SUCCEEDED(ours.result), theirs.accepted) << "our result " << std::hex << ours.result;
    if (SUCCEEDED(ours.result) && theirs.accepted) {
        EXPECT_EQ(ours.records, theirs.records);
        EXPECT_EQ(ours.tree, theirs.tree);
    }
    // Checked after refusals too, so an object or block that an early exit of the walk leaves
    // behind fails the case that caused it.
    EXPECT_TRUE(com::ComAccounting::instance().usage().clean());
}

// The length is one byte, so content may hold at most 255 bytes; 256 would be written as length 0.
// wrapped(0x35, {0x35, 0x00}) gives 35 02 35 00.
Bytes wrapped(BYTE header, const Bytes& content) {
    Bytes out(content.size() + 2);
    out[0] = header;
    out[1] = BYTE(content.size());
    std::copy(content.begin(), content.end(), out.begin() + 2);
    return out;
}

// The inner header adds two bytes, so the record content must stay within 253. The largest passed
// here, everyType, has 159 bytes and gives the lengths 0x9F and 0xA1.
Bytes answerOf(const Bytes& recordContent) { return wrapped(0x35, wrapped(0x35, recordContent)); }

TEST(BluezAgreementTest, EncodedWorldsReadTheSameThere) {
    const auto world = bluetooth::World::defaultWorld();
    for (const auto& device : world.devices) {
        const Bytes answer = bluetooth::sdpResponseFor(device);
        // The oracle is asked on its own first, since expectAgreement would also pass if both
        // sides refused the answer.
        const auto theirs = pelmora::testing::readWithBluez(answer);
        EXPECT_TRUE(theirs.accepted) << device.name;
        EXPECT_EQ(theirs.records, device.services.size()) << device.name;
        expectAgreement(answer, device.name);
    }
    const auto odd = bluetooth::World::fromJson(nlohmann::json::parse(R"({"devices": [
        {"address": "00:00:00:00:00:01", "services": [
            {"classes": ["0x0000110a", "00001101-0000-1000-8000-00805f9b34fb"], "rfcommChannel": 30,
             "name": "\u00c4 long name that is well over forty characters in its UTF-8 form \u00fc"},
            {"classes": ["0x1106"], "rfcommChannel": 4}, {"classes": ["0x1200"]}]}]})"));
    expectAgreement(bluetooth::sdpResponseFor(odd.devices[0]), "odd services");
}

TEST(BluezAgreementTest, HandMadeAnswersGetTheSameVerdictAndTree) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each value follows its id, 09 and two bytes. Values with the top bit set tell signed from
    // unsigned: 08 FE reads as u8 0xfe, 10 FE as i8 -2.
    const Bytes everyType = {
        0x09, 0x00, 0x01, 0x00, 0x09, 0x00, 0x02, 0x08, 0xFE, 0x09, 0x00, 0x03, 0x09, 0x12, 0x34,
        0x09, 0x00, 0x04, 0x0A, 0x12, 0x34, 0x56, 0x78, 0x09, 0x00, 0x05, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8,
        0x09, 0x00, 0x06, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
        0x09, 0x00, 0x07, 0x10, 0xFE, 0x09, 0x00, 0x08, 0x11, 0xFF, 0xFE,
        0x09, 0x00, 0x09, 0x12, 0xFF, 0xFF, 0xFF, 0xFD, 0x09, 0x00, 0x0A, 0x13, 0xFF, 0, 0, 0, 0, 0, 0, 1,
        0x09, 0x00, 0x0B, 0x19, 0x00, 0x03, 0x09, 0x00, 0x0C, 0x1A, 0x00, 0x01, 0x11, 0x01,
        0x09, 0x00, 0x0D, 0x1C, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00,
        0x80, 0x5F, 0x9B, 0x34, 0xFB, 0x09, 0x00, 0x0E, 0x28, 0x01,
        0x09, 0x00, 0x0F, 0x25, 0x03, 'a', 'b', 0xE4, 0x09, 0x00, 0x10, 0x45, 0x02, 'h', 'i',
        0x09, 0x00, 0x11, 0x3D, 0x05, 0x19, 0x11, 0x01, 0x08, 0x03,
        0x09, 0x01, 0x00, 0x35, 0x04, 0x35, 0x02, 0x35, 0x00,
    };
    // Attributes out of order still agree because both trees list them by id: 0x0001 with 2, then
    // 0x0100 with 1. The lone header is refused by the oracle because its padding supplies the
    // missing length byte, making the read two bytes long where the answer has one.
    const Case cases[] = {
        {"no records", {0x35, 0x00}},
        {"one empty record", {0x35, 0x02, 0x35, 0x00}},
        {"every type of value", answerOf(everyType)},
        {"attributes out of order", answerOf({0x09, 0x01, 0x00, 0x08, 0x01, 0x09, 0x00, 0x01, 0x08, 0x02})},
        {"16-bit lengths", {0x36, 0x00, 0x08, 0x36, 0x00, 0x05, 0x09, 0x00, 0x00, 0x08, 0x07}},
        {"the outer element an alternative", {0x3D, 0x02, 0x35, 0x00}},
        {"a record that is an alternative", {0x35, 0x02, 0x3D, 0x00}},
        {"a record that is a number", {0x35, 0x02, 0x08, 0x01}},
        {"an attribute id of 8 bits", answerOf({0x08, 0x01, 0x08, 0x01})},
        {"an attribute id without value", answerOf({0x09, 0x00, 0x01})},
        {"an element past its sequence", {0x35, 0x02, 0x09, 0x00, 0x01}},
        {"a sequence longer than the answer", {0x35, 0x04, 0x35, 0x00}},
        {"text longer than the answer", answerOf({0x09, 0x01, 0x00, 0x25, 0x09, 'x'})},
        {"nil of size 1", answerOf({0x09, 0x00, 0x01, 0x01})},
        {"a UUID of 8 bytes", answerOf({0x09, 0x00, 0x01, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"a boolean of two bytes", answerOf({0x09, 0x00, 0x01, 0x29, 0, 1})},
        {"a reserved type", answerOf({0x09, 0x00, 0x01, 0x48, 0x00})},
        {"bytes after the answer", {0x35, 0x00, 0x00}},
        {"a lone header", {0x35}},
    };
    for (const auto& c : cases) expectAgreement(c.bytes, c.what);
}

// Text and URLs may carry a 32-bit length; libbluetooth refuses them (it reads text of up to
// 16-bit lengths only), so these are the one place where the verdicts differ on purpose.
TEST(BluezAgreementTest, TextOfA32BitLengthIsReadHereThoughLibbluetoothRefusesIt) {
    struct Case {
        BYTE header;
        const char* tree;
    };
    const Case cases[] = {{0x27, "{0x0100: text 'ok'}\n"}, {0x47, "{0x0100: url 'ok'}\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        // The low three bits of 0x27 and 0x47 are 7, which announces a four-byte length, here 2;
        // the upper bits tell text from URL.
        const Bytes answer = answerOf({0x09, 0x01, 0x00, c.header, 0, 0, 0, 2, 'o', 'k'});
        const auto ours = sdp::walkSearchAnswer(answer);
        EXPECT_EQ(ours.result, S_OK);
        EXPECT_EQ(ours.tree, c.tree);
        EXPECT_FALSE(pelmora::testing::readWithBluez(answer).accepted);
        EXPECT_TRUE(com::ComAccounting::instance().usage().clean());
    }
}

// Every cut of a real answer, and every single header byte changed, gets the same verdict.
TEST(BluezAgreementTest, EveryCutAndDamagedByteOfARealAnswer) {
    const auto world = bluetooth::World::defaultWorld();
    const Bytes answer = bluetooth::sdpResponseFor(world.devices[1]);
    // The lengths inside are not rewritten, so the outer one still counts the bytes cut off.
    for (std::size_t length = 1; length < answer.size(); ++length)
        expectAgreement(Bytes(answer.begin(), answer.begin() + std::ptrdiff_t(length)),
                        "cut at " + std::to_string(length));
    for (std::size_t at = 0; at < answer.size(); ++at)
        for (BYTE value : {BYTE(0x00), BYTE(0x01), BYTE(0x1B), BYTE(0x35), BYTE(0x37), BYTE(0xFF)}) {
            Bytes damaged = answer;
            // Writing the value already there would only test the undamaged answer again.
            if (damaged[at] == value) continue;
            damaged[at] = value;
            expectAgreement(damaged, "byte " + std::to_string(at) + " = " + std::to_string(value));
        }
}

}  // namespace
