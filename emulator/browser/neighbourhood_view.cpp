/*
 * Builds the page's view by copying chosen fields one at a time, so that a field added to the
 * world stays out until it is named here. A missing radio gives an empty object and missing
 * devices an empty list.
 */
#include "neighbourhood_view.h"

#include "bluetooth/bluetooth_stack.h"

namespace pelmora::emu::browser {

nlohmann::json neighbourhoodView(const nlohmann::json& world) {
    nlohmann::json radio = nlohmann::json::object();
    if (const auto found = world.find("radio"); found != world.end() && found->is_object()) {
        radio["mode"] = found->value("mode", "off");
        radio["hardwareStatus"] = found->value("hardwareStatus", "unknown");
        radio["stackRunning"] = found->value("stackRunning", false);
    }
    auto devices = nlohmann::json::array();
    if (const auto found = world.find("devices"); found != world.end() && found->is_array())
        for (const auto& device : *found) {
            if (!device.is_object()) continue;
            // The defaults stand in for absent keys only: a key present with the wrong type makes
            // value() throw, which handheldState reports as an unavailable part.
            devices.push_back({{"address", device.value("address", "")},
                               {"name", device.value("name", "")},
                               {"inRange", device.value("inRange", true)},
                               {"discoverable", device.value("discoverable", true)}});
        }
    return {{"radio", radio}, {"devices", devices}};
}

nlohmann::json currentNeighbourhoodView() {
    return neighbourhoodView(bluetooth::BluetoothStack::current().world().toJson());
}

}  // namespace pelmora::emu::browser
