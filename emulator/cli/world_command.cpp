// `pelmora world` prints the neighbourhood of the handheld (PINs as ***); `pelmora world FILE`
// replaces it with the world in FILE, checked whole first. The handheld is opened, not booted;
// the handheld `run` holds takes the new world at once, and one that another command runs is
// not changed under it.
#include <iostream>

#include "bluetooth/world.h"
#include "command.h"
#include "control_channel.h"
#include "handheld/handheld.h"
#include "script/session.h"

namespace pelmora::cli {

namespace {

// The world as printed: every PIN masked.
nlohmann::json shown(const emu::bluetooth::World& world) {
    nlohmann::json document = world.toJson();
    for (auto& device : document["devices"])
        if (device.contains("pin")) device["pin"] = "***";
    return document;
}

std::string holds(std::size_t devices) {
    return "The neighbourhood now holds " + std::to_string(devices) + (devices == 1 ? " device.\n" : " devices.\n");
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
        const ControlRequest request{"world", {std::filesystem::absolute(file).string()}, std::filesystem::current_path()};
        if (auto status = sendToRunningHandheld(global.rootFolder(), request, std::cout, std::cerr)) return *status;
        // Powered on, so that no running handheld writes its own world over this one later.
        emu::Handheld handheld(global.rootFolder(), emu::RootUse::poweredOn);
        replacement.save(handheld.root().worldFile());
        std::cout << holds(replacement.devices.size());
    } catch (const bt::WorldError& error) {
        return fail(error.what());
    }
    return done;
}

// The running stack takes the world at once, and the page shows it.
int worldOnRun(RunningHandheld& running, const ControlRequest& request, std::ostream& out, std::ostream& err) {
    namespace bt = emu::bluetooth;
    std::size_t devices = 0;
    try {
        devices = bt::World::load(request.arguments.at(0)).devices.size();
    } catch (const bt::WorldError& error) {
        return fail(err, error.what());
    }
    const auto outcome = running.session().runStep({"world", request.arguments.at(0)});
    if (!outcome.held) return fail(err, outcome.found);
    out << holds(devices);
    return done;
}

RegisterControlCommand onRunning{"world", worldOnRun};

RegisterCommand registration{
    "world", "print the Bluetooth neighbourhood (PINs as ***), or replace it with FILE; on the running "
    "handheld when pelmora run holds it",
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
