/*
 * Lists the active devices as a JSON array, one object each. Name and driver are always there;
 * device and channel need a port record, and terminal needs an existing entry under dev/.
 */
#include "ports_view.h"

#include "bluetooth/device_address.h"
#include "devices/device_manager.h"
#include "text/utf.h"

namespace pelmora::emu::browser {

nlohmann::json currentPortsView(const std::filesystem::path& root) {
    auto ports = nlohmann::json::array();
    for (const auto& device : Handheld::current().get<devices::DeviceManager>().activeDevices()) {
        std::string name = toUtf8(device.name);
        nlohmann::json port{{"name", name}, {"driver", toUtf8(device.driverFile)}};
        if (device.portRecord) {
            port["device"] = bluetooth::formatColonAddress(device.portRecord->device);
            port["channel"] = device.portRecord->channel;
        }
        // Only the lookup loses the colon: a port listed as "COM6:" is sought as dev/COM6.
        if (!name.empty() && name.back() == ':') name.pop_back();
        std::error_code ignored;
        // An empty name would match dev/ itself. With the error code, a failed check counts as no
        // terminal instead of throwing.
        if (const auto terminal = root / "dev" / name; !name.empty() && std::filesystem::exists(terminal, ignored))
            port["terminal"] = terminal.string();
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace pelmora::emu::browser
