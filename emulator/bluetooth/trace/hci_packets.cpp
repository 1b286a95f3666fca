/*
 * Builds the bytes of Bluetooth packets from the inside out. A function gathers its fields in a
 * Packet, and a wrapper then puts a header with the counted length in front: hciCommand and
 * hciEvent for the controller, signal and l2capFrame for L2CAP, sdpPdu for restricted SDP
 * searches. SDP and RFCOMM frames come back bare, so a caller passes them through l2capFrame and
 * then aclData. HCI and L2CAP fields are little-endian, SDP fields big-endian. No state is kept
 * between calls except the checksum table, which is built once.
 */
#include "hci_packets.h"

#include <algorithm>
#include <array>

#include "bluetooth/sdp/sdp_element.h"
#include "bluetooth/sdp/sdp_restriction.h"

namespace pelmora::emu::bluetooth::trace {

namespace {

// The general inquiry access code, 0x9E8B33.
constexpr std::uint32_t generalInquiry = 0x9E8B33;
// The name field has this fixed size. With the status byte and the six address bytes it makes 255,
// the most that an event's one-byte length can state.
constexpr std::size_t nameBytes = 248;
constexpr std::size_t pinBytes = 16, linkKeyBytes = 16;

// Bits 24 to 31 are dropped. The inquiry code 0x9E8B33 goes out as 33 8B 9E.
void putLe24(Packet& to, std::uint32_t value) {
    for (int i = 0; i < 3; ++i) to.push_back(std::uint8_t(value >> (8 * i)));
}

void putBe16(Packet& to, std::uint16_t value) {
    to.push_back(std::uint8_t(value >> 8));
    to.push_back(std::uint8_t(value));
}

// The two packets must be different objects, since inserting a vector's own range into itself is
// undefined.
void append(Packet& to, const Packet& more) { to.insert(to.end(), more.begin(), more.end()); }

// The command's length counts its data alone, while the L2CAP length around it also counts the
// four bytes of code, id and length. A disconnection request has 4 data bytes, so its command is 8
// bytes and the whole frame 12.
Packet signal(std::uint8_t code, std::uint8_t id, const Packet& data) {
    Packet command{code, id};
    putLe16(command, std::uint16_t(data.size()));
    append(command, data);
    return l2capFrame(signallingChannel, command);
}

Packet channels(std::uint16_t first, std::uint16_t second) {
    Packet data;
    putLe16(data, first);
    putLe16(data, second);
    return data;
}

// The table is a function-local static, so the first call fills it and concurrent first calls wait
// for that one.
const std::array<std::uint8_t, 256>& crcTable() {
    // CRC-8 of TS 07.10: x^8 + x^2 + x + 1, least significant bit first.
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> made{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            // 0xE0 is the polynomial's low byte 0x07 with its bits reversed, as the register
            // shifts right. Entry 1 runs through E0, 70, 38, 1C, 0E, 07, E3 and ends as 0x91.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xE0 : c >> 1;
            made[i] = std::uint8_t(c);
        }
        return made;
    }();
    return table;
}

}  // namespace

void putLe16(Packet& to, std::uint16_t value) {
    to.push_back(std::uint8_t(value));
    to.push_back(std::uint8_t(value >> 8));
}

// Takes the low 48 bits and ignores what lies above them. 0x001122334455 goes out as 55 44 33 22
// 11 00.
void putAddress(Packet& to, BT_ADDR address) {
    for (int i = 0; i < 6; ++i) to.push_back(std::uint8_t(address >> (8 * i)));
}

// The length is a single byte, so the parameters may be 255 bytes at most. An inquiry starts 01 01
// 04 05: packet type, opcode 0x0401 with its low byte first, five parameter bytes.
Packet hciCommand(std::uint16_t code, const Packet& parameters) {
    Packet packet{commandPacket};
    putLe16(packet, code);
    packet.push_back(std::uint8_t(parameters.size()));
    append(packet, parameters);
    return packet;
}

// The event code is one byte, unlike the two of an opcode, so the length sits at index 2 here and
// at index 3 in a command. The trace's text lines read it back from there.
Packet hciEvent(std::uint8_t code, const Packet& parameters) {
    Packet packet{eventPacket, code, std::uint8_t(parameters.size())};
    append(packet, parameters);
    return packet;
}

Packet aclData(WORD handle, const Packet& l2capFrame) {
    Packet packet{aclPacket};
    // The handle keeps its low 12 bits and the boundary flags go above them: handle 0x0E00 becomes
    // 0x2E00, written 00 2E.
    putLe16(packet, std::uint16_t((handle & 0x0FFF) | 0x2000));
    putLe16(packet, std::uint16_t(l2capFrame.size()));
    append(packet, l2capFrame);
    return packet;
}

Packet inquiryCommand(std::uint8_t lengthUnits, std::uint8_t maxResponses) {
    Packet parameters;
    putLe24(parameters, generalInquiry);
    parameters.push_back(lengthUnits);
    parameters.push_back(maxResponses);
    return hciCommand(opcode::inquiry, parameters);
}

Packet commandStatus(std::uint16_t code, std::uint8_t result) {
    // The 1 is the number of commands the host may send now. The status comes before it here,
    // whereas in commandComplete the status is the first byte of what the caller passes as
    // returned.
    Packet parameters{result, 1};
    putLe16(parameters, code);
    return hciEvent(event::commandStatus, parameters);
}

Packet commandComplete(std::uint16_t code, const Packet& returned) {
    Packet parameters{1};
    putLe16(parameters, code);
    append(parameters, returned);
    return hciEvent(event::commandComplete, parameters);
}

Packet inquiryResult(BT_ADDR address, std::uint32_t classOfDevice) {
    // One event reports one device. A count above 1 would call for further entries behind this
    // one.
    Packet parameters{1};
    putAddress(parameters, address);
    parameters.insert(parameters.end(), {0x01, 0x00, 0x00});  // page scan R1, reserved
    putLe24(parameters, classOfDevice);
    putLe16(parameters, 0x0000);  // clock offset
    return hciEvent(event::inquiryResult, parameters);
}

Packet remoteNameRequest(BT_ADDR address) {
    Packet parameters;
    putAddress(parameters, address);
    parameters.insert(parameters.end(), {0x01, 0x00, 0x00, 0x00});  // R1, reserved, clock offset
    return hciCommand(opcode::remoteNameRequest, parameters);
}

Packet remoteNameComplete(std::uint8_t result, BT_ADDR address, std::string_view utf8Name) {
    Packet parameters{result};
    putAddress(parameters, address);
    Packet name(nameBytes, 0);
    // At most 247 bytes are copied, so the zero-filled field always ends in a zero byte. A name of
    // 300 bytes loses its last 53; the cut counts bytes, not characters. An empty name leaves 248
    // zeros.
    std::copy_n(utf8Name.begin(), std::min(utf8Name.size(), nameBytes - 1), name.begin());
    append(parameters, name);
    return hciEvent(event::remoteNameComplete, parameters);
}

Packet createConnection(BT_ADDR address) {
    Packet parameters;
    putAddress(parameters, address);
    putLe16(parameters, 0xCC18);  // DM1, DH1, DM3, DH3, DM5, DH5
    parameters.insert(parameters.end(), {0x01, 0x00, 0x00, 0x00, 0x01});  // R1, clock, role switch
    return hciCommand(opcode::createConnection, parameters);
}

// The handle is written whole, without the masking that aclData does, because no flags share its
// two bytes. A failed connection still needs all 11 parameter bytes, so its caller passes a handle
// of 0.
Packet connectionComplete(std::uint8_t result, WORD handle, BT_ADDR address) {
    Packet parameters{result};
    putLe16(parameters, handle);
    putAddress(parameters, address);
    parameters.insert(parameters.end(), {0x01, 0x00});  // ACL, no encryption
    return hciEvent(event::connectionComplete, parameters);
}

Packet disconnect(WORD handle, std::uint8_t reason) {
    Packet parameters;
    putLe16(parameters, handle);
    parameters.push_back(reason);
    return hciCommand(opcode::disconnect, parameters);
}

Packet disconnectionComplete(WORD handle, std::uint8_t reason) {
    Packet parameters{status::success};
    putLe16(parameters, handle);
    parameters.push_back(reason);
    return hciEvent(event::disconnectionComplete, parameters);
}

// Fits events whose sole parameter is the address; the caller's code decides which one it is.
Packet addressEvent(std::uint8_t code, BT_ADDR address) {
    Packet parameters;
    putAddress(parameters, address);
    return hciEvent(code, parameters);
}

Packet addressCommand(std::uint16_t code, BT_ADDR address) {
    Packet parameters;
    putAddress(parameters, address);
    return hciCommand(code, parameters);
}

// The function takes no key, so the mark is all it can write. Sixteen marks keep the packet at its
// real size of 22 parameter bytes.
Packet linkKeyReply(BT_ADDR address) {
    Packet parameters;
    putAddress(parameters, address);
    parameters.insert(parameters.end(), linkKeyBytes, linkKeyMark);
    return hciCommand(opcode::linkKeyReply, parameters);
}

Packet pinCodeReply(BT_ADDR address) {
    Packet parameters;
    putAddress(parameters, address);
    parameters.push_back(std::uint8_t(pinBytes));
    parameters.insert(parameters.end(), pinBytes, pinMark);
    return hciCommand(opcode::pinCodeReply, parameters);
}

Packet linkKeyNotification(BT_ADDR address) {
    Packet parameters;
    putAddress(parameters, address);
    parameters.insert(parameters.end(), linkKeyBytes, linkKeyMark);
    parameters.push_back(0x00);  // a combination key
    return hciEvent(event::linkKeyNotification, parameters);
}

Packet handleCommand(std::uint16_t code, WORD handle) {
    Packet parameters;
    putLe16(parameters, handle);
    return hciCommand(code, parameters);
}

Packet authenticationComplete(std::uint8_t result, WORD handle) {
    Packet parameters{result};
    putLe16(parameters, handle);
    return hciEvent(event::authenticationComplete, parameters);
}

Packet l2capFrame(std::uint16_t channel, const Packet& payload) {
    Packet frame;
    // The length covers the payload and leaves out the four header bytes, so a payload may be up
    // to 65535 bytes.
    putLe16(frame, std::uint16_t(payload.size()));
    putLe16(frame, channel);
    append(frame, payload);
    return frame;
}

Packet connectionRequest(std::uint8_t id, std::uint16_t psm, std::uint16_t sourceChannel) {
    return signal(0x02, id, channels(psm, sourceChannel));
}

// The destination is the channel id of the end that answers, the source that of the end that
// asked. The id must be the request's, as it is what pairs the two.
Packet connectionResponse(std::uint8_t id, std::uint16_t destination, std::uint16_t source) {
    Packet data = channels(destination, source);
    putLe16(data, 0x0000);  // successful
    putLe16(data, 0x0000);  // no further information
    return signal(0x03, id, data);
}

// The destination is the receiver's channel id, so each end configures the other's. An MTU of 672
// (0x02A0) is written A0 02, after the option's type and length.
Packet configureRequest(std::uint8_t id, std::uint16_t destination, std::uint16_t mtu) {
    Packet data;
    putLe16(data, destination);
    putLe16(data, 0x0000);  // no continuation
    data.insert(data.end(), {0x01, 0x02});  // option: MTU, two bytes
    putLe16(data, mtu);
    return signal(0x04, id, data);
}

// The source is the channel id of the end that sent the request and now receives this answer.
Packet configureResponse(std::uint8_t id, std::uint16_t source) {
    Packet data;
    putLe16(data, source);
    putLe16(data, 0x0000);  // no continuation
    putLe16(data, 0x0000);  // success
    return signal(0x05, id, data);
}

Packet disconnectionRequest(std::uint8_t id, std::uint16_t destination, std::uint16_t source) {
    return signal(0x06, id, channels(destination, source));
}

// Repeats the request's id and its two channel ids in the same order, although it travels the
// other way.
Packet disconnectionResponse(std::uint8_t id, std::uint16_t destination, std::uint16_t source) {
    return signal(0x07, id, channels(destination, source));
}

Packet sdpSearchAttributeRequest(std::uint16_t transaction, std::uint16_t uuid16) {
    Packet parameters{0x35, 0x03, 0x19};  // a sequence of one 16-bit UUID
    putBe16(parameters, uuid16);
    putBe16(parameters, 0xFFFF);  // the largest answer
    parameters.insert(parameters.end(), {0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF});  // every attribute
    parameters.push_back(0x00);  // no continuation
    // The parameters are finished first because the header needs their length, 15 bytes here: 3
    // for the pattern, 2 for the limit, 7 for the attributes and 1 for the continuation.
    Packet pdu{0x06};
    putBe16(pdu, transaction);
    putBe16(pdu, std::uint16_t(parameters.size()));
    append(pdu, parameters);
    return pdu;
}

namespace {

Packet sdpPdu(std::uint8_t id, std::uint16_t transaction, const Packet& parameters) {
    Packet pdu{id};
    putBe16(pdu, transaction);
    putBe16(pdu, std::uint16_t(parameters.size()));
    append(pdu, parameters);
    return pdu;
}

Packet sdpSequence(const Packet& content) {
    Packet out{0x35, std::uint8_t(content.size())};
    // Up to 255 bytes the one-byte length of type 0x35 is enough. Longer content replaces that
    // header with type 0x36 and a two-byte length: 300 bytes begin 36 01 2C.
    if (content.size() > 0xFF) {
        out = {0x36};
        putBe16(out, std::uint16_t(content.size()));
    }
    append(out, content);
    return out;
}

// A UUID in its shortest form: 16 or 32 bits when it lies on the base UUID.
Packet sdpUuid(const SdpRestriction::Uuid& uuid) {
    static constexpr std::array<std::uint8_t, 12> base{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                       0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    // Only a UUID whose last 12 bytes equal the base can be shortened, as the short forms leave
    // those bytes out. Any other goes out whole behind the 128-bit type 0x1C.
    if (!std::equal(base.begin(), base.end(), uuid.begin() + 4)) {
        Packet out{0x1C};
        out.insert(out.end(), uuid.begin(), uuid.end());
        return out;
    }
    // Two leading zero bytes allow the 16-bit form: 0x00001101 becomes 19 11 01, while 0x00011101
    // needs 1A 00 01 11 01.
    if (uuid[0] == 0 && uuid[1] == 0) return {0x19, uuid[2], uuid[3]};
    return {0x1A, uuid[0], uuid[1], uuid[2], uuid[3]};
}

// One id as a 16-bit value, a range as a 32-bit one, first id in the high half.
Packet sdpAttributeIds(const std::vector<SdpRestriction::Range>& ranges) {
    Packet content;
    for (const auto& range : ranges) {
        // A single id 0x0004 gives 09 00 04, and the range 0x0000 to 0xFFFF gives 0A 00 00 FF FF.
        // The last id is written in both cases, below.
        if (range.first == range.last) {
            content.push_back(0x09);
        } else {
            content.push_back(0x0A);
            putBe16(content, range.first);
        }
        putBe16(content, range.last);
    }
    return sdpSequence(content);
}

}  // namespace

// The three kinds differ in the order of their fields. A service search sends pattern and limit,
// an attribute request sends handle, limit and ids, and the combined one sends pattern, limit and
// ids. A zero byte for "no continuation" closes each.
Packet sdpRestrictedRequest(std::uint16_t transaction, const SdpRestriction& restriction) {
    Packet pattern;
    for (const auto& uuid : restriction.uuids()) append(pattern, sdpUuid(uuid));
    Packet parameters;
    switch (restriction.kind()) {
    case SdpRestriction::Kind::serviceSearch:
        parameters = sdpSequence(pattern);
        putBe16(parameters, 0xFFFF);  // the most records
        parameters.push_back(0x00);
        return sdpPdu(0x02, transaction, parameters);
    case SdpRestriction::Kind::attributes:
        // The record handle goes out high byte first: 0x00010001 becomes 00 01 00 01.
        for (int shift = 24; shift >= 0; shift -= 8)
            parameters.push_back(std::uint8_t(restriction.serviceHandle() >> shift));
        putBe16(parameters, 0xFFFF);  // the largest answer
        append(parameters, sdpAttributeIds(restriction.ranges()));
        parameters.push_back(0x00);
        return sdpPdu(0x04, transaction, parameters);
    case SdpRestriction::Kind::searchAttributes: break;
    }
    parameters = sdpSequence(pattern);
    putBe16(parameters, 0xFFFF);
    append(parameters, sdpAttributeIds(restriction.ranges()));
    parameters.push_back(0x00);
    return sdpPdu(0x06, transaction, parameters);
}

// The PDU id is the request's plus one: 0x02 is answered by 0x03, 0x04 by 0x05, 0x06 by 0x07. The
// restriction must therefore be the one the request was built from.
Packet sdpRestrictedResponse(std::uint16_t transaction, const SdpRestriction& restriction,
                             const std::vector<BYTE>& answer) {
    if (restriction.kind() == SdpRestriction::Kind::searchAttributes)
        return sdpSearchAttributeResponse(transaction, answer);
    Packet parameters;
    if (restriction.kind() == SdpRestriction::Kind::attributes) {
        putBe16(parameters, std::uint16_t(answer.size()));
        parameters.insert(parameters.end(), answer.begin(), answer.end());
        parameters.push_back(0x00);
        return sdpPdu(0x05, transaction, parameters);
    }
    // The handles travel bare, not as the data elements the lookup gives them as.
    Packet handles;
    // Starts empty and stays so when the answer has no readable outer element; otherwise it spans
    // that element's content. The loop then advances by whole elements, header included, and
    // copies just their values.
    std::span<const BYTE> rest;
    if (auto outer = sdp::readElement(answer)) rest = outer->value;
    while (auto element = sdp::readElement(rest)) {
        handles.insert(handles.end(), element->value.begin(), element->value.end());
        rest = rest.subspan(element->totalBytes());
    }
    // A record handle has four bytes, so 12 bytes make 3 handles. The count is written twice, as
    // the total and as the number in this response, which are equal because one response carries
    // them all.
    const auto count = std::uint16_t(handles.size() / 4);
    putBe16(parameters, count);
    putBe16(parameters, count);
    append(parameters, handles);
    parameters.push_back(0x00);
    return sdpPdu(0x03, transaction, parameters);
}

Packet sdpSearchAttributeResponse(std::uint16_t transaction, const std::vector<BYTE>& attributeLists) {
    Packet parameters;
    // This length counts the lists alone, the one in the PDU header also its own two bytes and the
    // continuation byte: 100 bytes of lists give 100 here and 103 there.
    putBe16(parameters, std::uint16_t(attributeLists.size()));
    parameters.insert(parameters.end(), attributeLists.begin(), attributeLists.end());
    parameters.push_back(0x00);  // no continuation
    Packet pdu{0x07};
    putBe16(pdu, transaction);
    putBe16(pdu, std::uint16_t(parameters.size()));
    append(pdu, parameters);
    return pdu;
}

// Starts from 0xFF and returns the complement. The opening SABM on DLCI 0, bytes 03 3F 01, takes
// the register through BD, 03 and E3, and the check is 0x1C.
std::uint8_t rfcommCheck(const std::uint8_t* bytes, std::size_t length) {
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < length; ++i) crc = crcTable()[crc ^ bytes[i]];
    return std::uint8_t(0xFF - crc);
}

Packet rfcommFrame(std::uint8_t dlci, bool command, std::uint8_t control, std::string_view information) {
    // The DLCI fills the upper six bits, so it must be below 64. Bit 1 is C/R, and the set bit 0
    // says that the address ends here.
    Packet frame{std::uint8_t((dlci << 2) | (command ? 0x02 : 0x00) | 0x01), control};
    const std::size_t length = information.size();
    // A set low bit marks a one-byte length. 127 is written FF; 300 needs two bytes, 58 for its
    // low seven bits and 02 for the rest.
    if (length <= 127) {
        frame.push_back(std::uint8_t((length << 1) | 1));
    } else {
        frame.push_back(std::uint8_t((length & 0x7F) << 1));
        frame.push_back(std::uint8_t(length >> 7));
    }
    // UIH frames check their address and control only; the others their length as well.
    const std::size_t checked = (control & ~rfcomm::pollFinal) == rfcomm::uih ? 2 : frame.size();
    // Must run before the information is inserted, since the check covers the header alone and the
    // frame still consists of just that.
    const std::uint8_t check = rfcommCheck(frame.data(), checked);
    frame.insert(frame.end(), information.begin(), information.end());
    frame.push_back(check);
    return frame;
}

}  // namespace pelmora::emu::bluetooth::trace
