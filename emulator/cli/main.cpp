#include <iostream>
#include <map>
#include <vector>

#include "command.h"
#include "core/device_root.h"

namespace pelmora::cli {

namespace {
struct Registered {
    std::string name;
    std::string description;
    CommandSetUp setUp;
};
std::vector<Registered>& registeredCommands() {
    static std::vector<Registered> commands;
    return commands;
}
}  // namespace

RegisterCommand::RegisterCommand(std::string name, std::string description, CommandSetUp setUp) {
    registeredCommands().push_back({std::move(name), std::move(description), std::move(setUp)});
}

std::filesystem::path GlobalOptions::rootFolder() const {
    return root.empty() ? emu::DeviceRoot::defaultFolder() : std::filesystem::path(root);
}

int fail(const std::string& message) {
    std::cerr << "pelmora: " << message << "\n";
    return 1;
}

}  // namespace pelmora::cli

int main(int argc, char** argv) {
    using namespace pelmora::cli;
    CLI::App app{"pelmora: an emulated Pocket PC handheld that runs the Bluetooth serial port binder",
                 "pelmora"};
    app.require_subcommand(1);
    app.fallthrough();  // --root may stand after the subcommand too
    GlobalOptions global;
    app.add_option("--root", global.root,
                   "device root folder (default: $PELMORA_ROOT, else "
                   "$XDG_DATA_HOME/pelmora/handheld, else ~/.local/share/pelmora/handheld)");
    std::map<CLI::App*, CommandBody> bodies;
    for (auto& command : registeredCommands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.description);
        bodies[sub] = command.setUp(*sub, global);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    try {
        for (auto& [sub, body] : bodies)
            if (sub->parsed()) return body();
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return 1;
}
