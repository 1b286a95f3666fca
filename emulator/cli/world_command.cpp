// `pelmora world` prints the neighbourhood of the handheld (PINs as ***); `pelmora world FILE`
// replaces it with the world in FILE, checked whole first. The handheld is opened, not booted;
// a handheld that another command runs is not changed under it.
#include <iostream>

#include "bluetooth/world.h"
#include "command.h"
#include "handheld/handheld.h"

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
        if (file.empty()) {
            emu::Handheld handheld(global.rootFolder());
            std::cout << shown(bt::World::load(handheld.root().worldFile())).dump(2) << "\n";
            return done;
        }
        // Checked whole before the root is touched.
        const bt::World replacement = bt::World::load(file);
        // Powered on, so that no running handheld writes its own world over this one later.
        emu::Handheld handheld(global.rootFolder(), emu::RootUse::poweredOn);
        replacement.save(handheld.root().worldFile());
        std::cout << "The neighbourhood now holds " << replacement.devices.size()
                  << (replacement.devices.size() == 1 ? " device.\n" : " devices.\n");
    } catch (const bt::WorldError& error) {
        return fail(error.what());
    }
    return done;
}

RegisterCommand registration{
    "world", "print the Bluetooth neighbourhood (PINs as ***), or replace it with FILE",
    [](CLI::App& sub, const GlobalOptions& global) -> CommandBody {
        namespace bt = emu::bluetooth;
        auto file = std::make_shared<std::string>();
        sub.add_option("FILE", *file,
                       "a world.json to put in place of the neighbourhood: a regular file of at most " +
                           std::to_string(bt::World::largestFile / emu::mebibyte) + " MiB");
        return [&global, file] { return world(global, *file); };
    }};

}  // namespace

}  // namespace pelmora::cli
