/*
 * Renders active devices as JSON text: portLines calls portLine for each device and keeps the
 * order it is given, and members that do not apply are left out instead of written as null.
 */
#include "ports_listing.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "bluetooth/device_address.h"
#include "text/utf.h"

namespace pelmora::emu::script {

namespace {
std::string guidText(const GUID& guid) {
    // 38 characters of text (32 hex digits, 4 dashes, 2 braces) and the terminator.
    char text[39];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3),
                  guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}
}  // namespace

std::string portLine(const devices::ActiveDevice& device) {
    // ordered_json writes keys in the order they are assigned; plain json would sort them by name.
    nlohmann::ordered_json line;
    line["name"] = toUtf8(device.name);
    line["handle"] = device.handle;
    line["dll"] = toUtf8(device.driverFile);
    if (device.portRecord) {
        line["channel"] = device.portRecord->channel;
        line["device"] = bluetooth::formatPlainAddress(device.portRecord->device);
        line["uuidService"] = guidText(device.portRecord->uuidService);
    }
    if (device.terminal) line["terminal"] = device.terminal->string();
    // Without an indent argument dump() puts the whole object on one line.
    return line.dump();
}

std::vector<std::string> portLines(const std::vector<devices::ActiveDevice>& devices) {
    std::vector<std::string> lines;
    for (const auto& device : devices) lines.push_back(portLine(device));
    return lines;
}

}  // namespace pelmora::emu::script
