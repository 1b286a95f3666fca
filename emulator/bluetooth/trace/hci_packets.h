// The packets of the host controller interface as the radio trace writes them: HCI commands and
// events, ACL data carrying L2CAP, and the L2CAP, SDP and RFCOMM frames inside it, each with
// its UART packet type first. Byte for byte what a controller would carry; only the secrets of
// pairing are replaced by a fixed mark (pinMark, linkKeyMark).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::bluetooth {
class SdpRestriction;
}

namespace pelmora::emu::bluetooth::trace {

using Packet = std::vector<std::uint8_t>;

// UART packet types.
inline constexpr std::uint8_t commandPacket = 0x01, aclPacket = 0x02, eventPacket = 0x04;

// Command opcodes: group (link control 0x01) << 10 | command.
namespace opcode {
inline constexpr std::uint16_t inquiry = 0x0401, inquiryCancel = 0x0402,
                               createConnection = 0x0405, disconnect = 0x0406,
                               linkKeyReply = 0x040B, linkKeyNegativeReply = 0x040C,
                               pinCodeReply = 0x040D, pinCodeNegativeReply = 0x040E,
                               authenticationRequested = 0x0411, remoteNameRequest = 0x0419;
}

namespace event {
inline constexpr std::uint8_t inquiryComplete = 0x01, inquiryResult = 0x02,
                              connectionComplete = 0x03, disconnectionComplete = 0x05,
                              authenticationComplete = 0x06, remoteNameComplete = 0x07,
                              commandComplete = 0x0E, commandStatus = 0x0F, pinCodeRequest = 0x16,
                              linkKeyRequest = 0x17, linkKeyNotification = 0x18;
}

// Status and reason codes of the controller.
namespace status {
inline constexpr std::uint8_t success = 0x00, pageTimeout = 0x04, authenticationFailure = 0x05,
                              pinOrKeyMissing = 0x06, connectionTimeout = 0x08,
                              remoteUserEnded = 0x13, localHostEnded = 0x16;
}

// What the trace writes in place of a PIN (16 bytes, its length given as 16, whatever the
// PIN's) and of a link key.
inline constexpr std::uint8_t pinMark = '*';
inline constexpr std::uint8_t linkKeyMark = 0x2A;

Packet hciCommand(std::uint16_t code, const Packet& parameters);
Packet hciEvent(std::uint8_t code, const Packet& parameters);
// One ACL packet, the first of its L2CAP frame (packet boundary "start, flushable").
Packet aclData(WORD handle, const Packet& l2capFrame);

// Parameters, little-endian as HCI and L2CAP have them.
void putLe16(Packet& to, std::uint16_t value);
void putAddress(Packet& to, BT_ADDR address);  // six bytes, least significant first

// The commands and events the stack's operations make.
Packet inquiryCommand(std::uint8_t lengthUnits, std::uint8_t maxResponses);
Packet commandStatus(std::uint16_t code, std::uint8_t status = status::success);
Packet commandComplete(std::uint16_t code, const Packet& returned);
Packet inquiryResult(BT_ADDR address, std::uint32_t classOfDevice);
Packet remoteNameRequest(BT_ADDR address);
Packet remoteNameComplete(std::uint8_t status, BT_ADDR address, std::string_view utf8Name);
Packet createConnection(BT_ADDR address);
Packet connectionComplete(std::uint8_t status, WORD handle, BT_ADDR address);
Packet disconnect(WORD handle, std::uint8_t reason);
Packet disconnectionComplete(WORD handle, std::uint8_t reason);
Packet addressEvent(std::uint8_t code, BT_ADDR address);  // PIN code and link key requests
Packet addressCommand(std::uint16_t code, BT_ADDR address);  // the negative replies
Packet linkKeyReply(BT_ADDR address);
Packet pinCodeReply(BT_ADDR address);
Packet linkKeyNotification(BT_ADDR address);
Packet handleCommand(std::uint16_t code, WORD handle);
Packet authenticationComplete(std::uint8_t status, WORD handle);

// L2CAP: a basic frame on a channel, and the signalling channel's commands.
inline constexpr std::uint16_t signallingChannel = 0x0001;
inline constexpr std::uint16_t sdpPsm = 0x0001, rfcommPsm = 0x0003;
Packet l2capFrame(std::uint16_t channel, const Packet& payload);
Packet connectionRequest(std::uint8_t id, std::uint16_t psm, std::uint16_t sourceChannel);
Packet connectionResponse(std::uint8_t id, std::uint16_t destination, std::uint16_t source);
Packet configureRequest(std::uint8_t id, std::uint16_t destination, std::uint16_t mtu);
Packet configureResponse(std::uint8_t id, std::uint16_t source);
Packet disconnectionRequest(std::uint8_t id, std::uint16_t destination, std::uint16_t source);
Packet disconnectionResponse(std::uint8_t id, std::uint16_t destination, std::uint16_t source);

// SDP (big-endian): a search of every record with the given UUID and all their attributes, and
// the answer carrying the device's attribute lists as the stack encodes them.
Packet sdpSearchAttributeRequest(std::uint16_t transaction, std::uint16_t uuid16);
Packet sdpSearchAttributeResponse(std::uint16_t transaction, const std::vector<BYTE>& attributeLists);
// A restricted search: the request of its kind (service search, attribute, or both at once)
// with its UUIDs, record handle and attribute ranges, and the response of that kind carrying
// `answer`, the BLOB the lookup returned.
Packet sdpRestrictedRequest(std::uint16_t transaction, const SdpRestriction& restriction);
Packet sdpRestrictedResponse(std::uint16_t transaction, const SdpRestriction& restriction,
                             const std::vector<BYTE>& answer);

// RFCOMM frames on `dlci`; `command` is the C/R bit as the frame carries it.
namespace rfcomm {
inline constexpr std::uint8_t sabm = 0x2F, ua = 0x63, dm = 0x0F, disc = 0x43, uih = 0xEF;
inline constexpr std::uint8_t pollFinal = 0x10;
// The largest information field of a frame without parameter negotiation.
inline constexpr std::size_t defaultFrameSize = 127;
}
Packet rfcommFrame(std::uint8_t dlci, bool command, std::uint8_t control, std::string_view information = {});
// The frame check sequence of TS 07.10 over `bytes`.
std::uint8_t rfcommCheck(const std::uint8_t* bytes, std::size_t length);

}  // namespace pelmora::emu::bluetooth::trace
