// `pelmora snapshot save FILE` packs the device root into one file; `pelmora snapshot load FILE`
// puts the root it holds in place of the device root, so that a colleague gets the exact state.
#include <iostream>
#include <memory>

#include "bluetooth/world.h"
#include "command.h"
#include "handheld/device_root.h"
#include "handheld/root_snapshot.h"

namespace pelmora::cli {

namespace {

// Whole units, rounded down: 10239 stays "10239 bytes", 10240 becomes "10 KiB" and 10485760
// becomes "10 MiB". As a unit is taken up only from ten on, the part cut off is less than a tenth
// of the size.
std::string sizeText(std::uint64_t bytes) {
    if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

int save(const GlobalOptions& global, const std::string& file) {
    try {
        const auto summary = emu::saveSnapshot(global.rootFolder(), file);
        std::cout << "Saved " << global.rootFolder().string() << " to " << file << " ("
                  << summary.files << " files, " << sizeText(summary.bytes) << ").\n";
    } catch (const emu::SnapshotError& error) {
        // Both kinds of error end as a message and a status through fail; an exception of an
        // unrelated type passes on to the caller.
        return fail(error.what());
    } catch (const emu::RootError& error) {
        return fail(error.what());
    }
    return done;
}

int load(const GlobalOptions& global, const std::string& file) {
    try {
        // Judges the staged root for loadSnapshot by throwing or returning. The World it loads is
        // dropped, since only whether it loads matters.
        const auto checkWorld = [&file](const emu::DeviceRoot& staged) {
            try {
                emu::bluetooth::World::load(staged.worldFile());
            } catch (const emu::bluetooth::WorldError& error) {
                // Rethrown as a SnapshotError so that the handler below reports it, with the name
                // of the file the person gave instead of the staged world.json.
                throw emu::SnapshotError(file + " is not a Pelmora snapshot: its world.json does "
                                         "not load (" + std::string(error.what()) + ")");
            }
        };
        const auto summary = emu::loadSnapshot(file, global.rootFolder(), checkWorld);
        std::cout << "Loaded " << file << " into " << global.rootFolder().string() << " ("
                  << summary.files << " files, " << sizeText(summary.bytes) << ").\n";
    } catch (const emu::SnapshotError& error) {
        return fail(error.what());
    } catch (const emu::RootError& error) {
        return fail(error.what());
    }
    return done;
}

RegisterCommand registration{
    "snapshot", "save the device root to one file, or load one in its place",
    [](CLI::App& sub, const GlobalOptions& global) -> CommandBody {
        // Exactly one of save and load must be given, which is why the body can call through
        // action without a null check.
        sub.require_subcommand(1);
        sub.footer("A snapshot holds the registry, the data protection key, world.json, the "
                   "installed files of \\Windows and the debug output; never dev/ or the power "
                   "lock. It is a gzip-compressed tar file, written with mode 0600: it carries "
                   "the key that unlocks the stored PINs, so hand it on as you would the "
                   "handheld itself.");
        auto file = std::make_shared<std::string>();
        // Null until the callback of the parsed subcommand fills it in. Shared, like file, because
        // the callbacks and the body outlive this lambda.
        auto action = std::make_shared<int (*)(const GlobalOptions&, const std::string&)>(nullptr);
        CLI::App* saving = sub.add_subcommand(
            "save", "pack the device root into FILE (a running handheld is saved as it is now)");
        saving->add_option("FILE", *file, "the snapshot file to write")->required();
        // Only notes the choice; the saving itself waits until the body runs.
        saving->callback([action] { *action = save; });
        CLI::App* loading = sub.add_subcommand(
            "load", "put the root FILE holds in place of the device root (not while it runs)");
        loading->add_option("FILE", *file, "a snapshot written by pelmora snapshot save")->required();
        loading->callback([action] { *action = load; });
        // Reads action and file when called, so it must run after parsing; global is held by
        // reference and has to outlive it.
        return [&global, file, action] { return (*action)(global, *file); };
    }};

}  // namespace

}  // namespace pelmora::cli
