/*
 * Collects the commands that register themselves, builds the command line from them, and runs the
 * body of the one the user named. Registration happens while static objects are constructed, so
 * the list is complete for these commands when main starts. Each set-up function adds its options
 * before parsing and returns a body that runs after it. Parse errors and standard exceptions from
 * a body end as one line on standard error with the status cannotRun.
 */
#include <cctype>
#include <iostream>
#include <map>
#include <vector>

#include "command.h"
#include "handheld/device_root.h"

namespace pelmora::cli {

namespace {
struct Registered {
    std::string name;
    std::string description;
    CommandSetUp setUp;
};
// A function-local static, so that it exists at the first registration: the order in which static
// objects of different source files are constructed is not fixed, and a plain global might not be
// ready yet.
std::vector<Registered>& registeredCommands() {
    static std::vector<Registered> commands;
    return commands;
}

// The subcommand path the user got to ("pelmora reg"), for "see ... --help".
std::string commandPath(const CLI::App& app) {
    std::string path = "pelmora";
    const CLI::App* at = &app;
    // Each round goes down one level and the loop ends when no child was parsed; for the import
    // command the path grows to "pelmora reg import".
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const CLI::App* sub : at->get_subcommands())
            if (sub->parsed()) {
                path += " " + sub->get_name();
                at = sub;
                deeper = true;
                break;
            }
    }
    return path;
}

// Returns the app itself when no subcommand was parsed, so the result is never null.
const CLI::App* deepestParsed(const CLI::App& app) {
    const CLI::App* at = &app;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const CLI::App* sub : at->get_subcommands())
            if (sub->parsed()) {
                at = sub;
                deeper = true;
                break;
            }
    }
    return at;
}

// The first word the parser could not place, from the command it got to up to the top.
std::string firstUnplaced(const CLI::App& app) {
    // Climbs towards the top because a leftover word may be held by a parent and not by the
    // command reached.
    for (const CLI::App* at = deepestParsed(app); at; at = at->get_parent()) {
        const auto left = at->remaining();
        if (!left.empty()) return left.front();
    }
    return {};
}

// The parser's complaint as one line in the user's words.
std::string describeParseError(const CLI::App& app, const CLI::ParseError& error) {
    const CLI::App* at = deepestParsed(app);
    const std::string see = "; see " + commandPath(app) + " --help";
    // The filter makes the parser list every subcommand defined; without it get_subcommands gives
    // only those parsed.
    const bool hasCommands = !at->get_subcommands([](const CLI::App*) { return true; }).empty();
    const std::string unplaced = firstUnplaced(app);
    // Looked at before the error's type, since a misplaced word tells the user more: `pelmora
    // frob` gives no command "frob", not a complaint that a command is required.
    if (!unplaced.empty()) {
        if (unplaced.starts_with("-")) return "no option \"" + unplaced + "\"" + see;
        if (hasCommands) return "no command \"" + unplaced + "\"" + see;
        return "\"" + unplaced + "\" was not expected" + see;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) && hasCommands &&
        at->get_require_subcommand_min() > 0)
        return "a command is needed" + see;
    std::string text = error.what();
    // "Value ..." reads on after "pelmora: " in lower case; "FILE ..." stays as it is.
    if (text.size() > 1 && std::islower(static_cast<unsigned char>(text[1])))
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text + see;
}

}  // namespace

RegisterCommand::RegisterCommand(std::string name, std::string description, CommandSetUp setUp) {
    registeredCommands().push_back({std::move(name), std::move(description), std::move(setUp)});
}

// An empty root means --root was not given. Call it only after parsing, because the option is
// filled in then.
std::filesystem::path GlobalOptions::rootFolder() const {
    return root.empty() ? emu::DeviceRoot::defaultFolder() : std::filesystem::path(root);
}

int fail(const std::string& message) { return fail(std::cerr, message); }

// Returns the status as well, so that a caller can report and leave in one `return fail(...)`.
int fail(std::ostream& err, const std::string& message) {
    err << "pelmora: " << message << "\n";
    return cannotRun;
}

std::string describe(const std::exception& error) {
    // Built from the paths and the system's reason instead of what(), whose wording depends on the
    // library. An operation on two paths, such as a copy, reads "a or b: reason".
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string text = file->path1().string();
        if (!file->path2().empty()) text += " or " + file->path2().string();
        return text + ": " + file->code().message();
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "out of memory";
    return error.what();
}

}  // namespace pelmora::cli

int main(int argc, char** argv) {
    using namespace pelmora::cli;
    CLI::App app{"pelmora: an emulated Pocket PC handheld that runs the Bluetooth serial port binder",
                 "pelmora"};
    app.require_subcommand(1);
    app.fallthrough();  // --root may stand after the subcommand too
    app.set_version_flag("--version", std::string("pelmora ") + version);
    app.footer("Exit status: 0 when the command did what it was asked, 1 when a script step or "
               "check failed, 2 when the command cannot run (one line on standard error says "
               "why).");
    // Bodies keep a reference to this object, so it must outlive them and may not be copied or
    // moved into a narrower scope.
    GlobalOptions global;
    app.add_option("--root", global.root,
                   "device root folder (default: $PELMORA_ROOT, else "
                   "$XDG_DATA_HOME/pelmora/handheld, else ~/.local/share/pelmora/handheld)");
    std::map<CLI::App*, CommandBody> bodies;
    for (auto& command : registeredCommands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.description);
        // Has to come before parse, which knows only the options and subcommands added by then.
        bodies[sub] = command.setUp(*sub, global);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        // Success is itself a kind of ParseError, so its handler must stand first, or --help would
        // be reported as a failure.
        app.exit(done);  // --help and --version
        return 0;
    } catch (const CLI::ParseError& error) {
        return fail(describeParseError(app, error));
    }
    try {
        // require_subcommand(1) lets exactly one top-level command through, so the map's order by
        // pointer does not matter. Nested commands, such as those of reg, are told apart inside
        // the body.
        for (auto& [sub, body] : bodies)
            if (sub->parsed()) return body();
    } catch (const std::exception& error) {
        return fail(describe(error));
    }
    return fail("a command is needed; see pelmora --help");
}
