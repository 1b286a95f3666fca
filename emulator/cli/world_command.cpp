// `pelmora world` prints the neighbourhood of the handheld (PINs as ***); `pelmora world FILE`
// replaces it with the world in FILE, checked whole first. The handheld is opened, not booted;
// a running handheld sees the new world at its next boot.
#include <iostream>

#include "bluetooth/world.h"
#include "command.h"
#include "core/handheld.h"

namespace pelmora::cli {

namespace {

// The world as printed: every PIN masked.
nlohmann::json shown(const emu::bluetooth::World& world) {
    nlohmann::json document = world.toJson();
    for (auto& device : document["devices"])
        if (device.contains("pin")) device["pin"] = "***";
    return document;
}

int world(const GlobalOptions& global, const std::string& file) {
    namespace bt = emu::bluetooth;
    try {
        bt::World replacement;
        if (!file.empty()) replacement = bt::World::load(file);
        emu::Handheld handheld(global.rootFolder());
        const auto worldFile = handheld.root().worldFile();
        if (file.empty()) {
            std::cout << shown(bt::World::load(worldFile)).dump(2) << "\n";
        } else {
            replacement.save(worldFile);
            std::cout << "The neighbourhood now holds " << replacement.devices.size()
                      << (replacement.devices.size() == 1 ? " device.\n" : " devices.\n");
        }
    } catch (const bt::WorldError& error) {
        return fail(error.what());
    }
    return done;
}

RegisterCommand registration{
    "world", "print the Bluetooth neighbourhood (PINs as ***), or replace it with FILE",
    [](CLI::App& sub, const GlobalOptions& global) -> CommandBody {
        auto file = std::make_shared<std::string>();
        sub.add_option("FILE", *file, "a world.json to put in place of the neighbourhood");
        return [&global, file] { return world(global, *file); };
    }};

}  // namespace

}  // namespace pelmora::cli
