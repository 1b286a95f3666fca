// expect debug TEXT / expect nodebug TEXT: whether a debug line of this power cycle contains
// TEXT.
#include "kernel/debug_output.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

// Returns copies of the matching lines in their order. The match is a plain, case-sensitive
// substring search.
std::vector<std::string> linesWith(Session& session, const std::string& text) {
    std::vector<std::string> found;
    for (auto& line : session.handheld().get<kernel::DebugOutput>().lines())
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// Looks once at the lines there are now and does not wait for more, so a script must first let the
// program reach the point that writes the line.
StepOutcome expectDebug(Session& session, const Arguments& arguments) {
    const auto found = linesWith(session, arguments[0]);
    if (!found.empty()) return StepOutcome::ok();
    const auto all = session.handheld().get<kernel::DebugOutput>().lines();
    return StepOutcome::failed("a debug line containing \"" + arguments[0] + "\"",
                               "none among " + std::to_string(all.size()) + " lines");
}

// Holds only for the lines written so far; on failure it quotes the earliest match.
StepOutcome expectNoDebug(Session& session, const Arguments& arguments) {
    const auto found = linesWith(session, arguments[0]);
    if (found.empty()) return StepOutcome::ok();
    return StepOutcome::failed("no debug line containing \"" + arguments[0] + "\"",
                               "\"" + found.front() + "\"");
}

// An empty text is found in every line: "expect debug" would hold as soon as one line exists, and
// "expect nodebug" would then fail.
void checkText(const Arguments& arguments) {
    if (arguments[0].empty()) throw ScriptError("TEXT must not be empty");
}

RegisterStep expectDebugStep{{"expect debug", 1, 1, "expect debug TEXT", {}, checkText,
                              expectDebug}};
RegisterStep expectNoDebugStep{{"expect nodebug", 1, 1, "expect nodebug TEXT", {}, checkText,
                                expectNoDebug}};

}  // namespace

}  // namespace pelmora::emu::script
