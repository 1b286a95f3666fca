// The services of a remote device in world.json: each either described (class ids, RFCOMM
// channel, name) and encoded by the stack, or one record's bytes exactly; or, in place of them
// all, the bytes of the device's whole SDP answer. Fields of a service this version does not
// know (how the service behaves on its link) are kept as they are.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::bluetooth {

// A class id as written: "0x1101" (16-bit), "0x00001101" (32-bit) or
// "00001101-0000-1000-8000-00805f9b34fb" (128-bit), kept in the size it was written in.
struct ClassId {
    enum class Size { bits16, bits32, bits128 };
    Size size = Size::bits16;
    std::array<BYTE, 16> bytes{};  // big-endian; the first 2 or 4 for the short sizes

    // Nothing when the text is none of the three forms.
    static std::optional<ClassId> parse(const std::string& text);
    std::string text() const;
};

struct ServiceRecord {
    std::vector<ClassId> classes;
    std::optional<int> rfcommChannel;  // 1-30; none: the service is on L2CAP alone
    std::optional<std::string> name;   // UTF-8
    // {"record": "hex"}: one record's attribute sequence exactly, in place of the above.
    std::optional<std::vector<BYTE>> record;
    // "behaviour" and the fields it reads, as written.
    nlohmann::json behaviourFields = nlohmann::json::object();
};

struct DeviceServices {
    std::vector<ServiceRecord> services;
    // "sdpResponse": the whole answer, in place of the services.
    std::optional<std::vector<BYTE>> sdpResponse;
};

// Takes "services" and "sdpResponse" out of a device's object; `where` names the device in
// errors ("devices[2]"). Throws WorldError naming the field.
DeviceServices takeServices(nlohmann::json& device, const std::string& where);
void putServices(const DeviceServices& services, nlohmann::json& device);

// Hex text of bytes, two lower-case digits a byte; parse accepts spaces between bytes.
std::string hexText(const std::vector<BYTE>& bytes);
std::optional<std::vector<BYTE>> parseHex(const std::string& text);

}  // namespace pelmora::emu::bluetooth
