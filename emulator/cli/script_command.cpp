// `pelmora script FILE`: runs a scripted session on the device root.
#include <iostream>
#include <memory>

#include "command.h"
#include "control_channel.h"
#include "script/event_names.h"
#include "script/session.h"
#include "script/step_registry.h"

namespace pelmora::cli {

namespace {

// Builds the footer of the command's help. The step usages come from the StepRegistry and the
// event IDs from knownEventList, so those two parts follow the code; the matching rules and exit
// statuses are plain text here and need editing by hand when the behaviour they describe changes.
std::string stepList() {
    std::string text = "Steps, one a line (# starts a comment, \"...\" keeps spaces in a token):\n";
    for (const auto& usage : emu::script::StepRegistry::instance().usages()) text += "  " + usage + "\n";
    return text +
           "How expect steps match: expect debug and expect nodebug look for TEXT as a part of "
           "any debug line of the current power cycle; expect text, expect messagebox and "
           "expect row compare whole texts, each cell of a row on its own; expect pin compares "
           "the whole PIN.\n"
           "Event IDs: " + emu::script::knownEventList() + ".\n"
           "A secret argument (the TEXT of type and keys, the PIN of expect pin) written ${NAME} is "
           "taken from the environment variable NAME, so that the file need not hold it; a "
           "recorded session writes each PIN typed into a password edit so.\n"
           "Each step is printed with its outcome; PINs show as ***. The session stops at the "
           "first step that fails.\nExit status: 0 when every step held, 1 when a step failed, "
           "2 when the script cannot run (the line is named).";
}

CommandBody setUp(CLI::App& script, const GlobalOptions& global) {
    // Shared, because the option writes the parsed value through this string after setUp has
    // returned, and the command body reads it later still.
    auto file = std::make_shared<std::string>();
    script.add_option("FILE", *file,
                      "script file to run: a regular file of at most " +
                          std::to_string(emu::script::largestScript / emu::mebibyte) + " MiB")
        ->required();
    script.footer(stepList());
    return [file, &global]() -> int {
        // The path goes twice: absolute, since the process that holds the handheld may have
        // another working directory, and as typed, which scriptOnRun hands on beside it.
        const ControlRequest request{"script", {std::filesystem::absolute(*file).string(), *file},
                                     std::filesystem::current_path()};
        // A status here means the request was answered by the running handheld, and it becomes the
        // exit status. With none, the script runs in this process on the root.
        if (auto status = sendToRunningHandheld(global.rootFolder(), request, std::cout, std::cerr)) return *status;
        return emu::script::runScriptFile(*file, global.rootFolder(), std::cout, std::cerr);
    };
}

// On the handheld `run` holds, the script's steps go in among the page's, and the page shows
// what they do.
int scriptOnRun(RunningHandheld& running, const ControlRequest& request, std::ostream& out, std::ostream& err) {
    // The order is the one setUp packs: absolute path first, typed path second. With fewer
    // arguments at() throws std::out_of_range.
    return emu::script::runScriptFileOn(running.session(), request.arguments.at(0), request.arguments.at(1), out, err);
}

RegisterControlCommand onRunning{"script", scriptOnRun};

RegisterCommand registration{
    "script",
    "run a scripted session on the handheld: power, registry, stack, installer, screen and expect steps; "
    "on the running handheld when pelmora run holds it",
    setUp};

}  // namespace

}  // namespace pelmora::cli
