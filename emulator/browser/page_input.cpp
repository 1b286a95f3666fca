/*
 * Runs what the page sends on the script session, one piece of work at a time under oneAtATime_.
 * stepTokens turns a request body into tokens; run checks them against the step registry, runs the
 * step and passes it to the recording if it held; expectAt runs the candidates of expectationsAt
 * and records those that hold. exclusively lends the session to other work under the same lock. A
 * refusal leaves as RefusedInput, with the step's secret arguments blanked out of script errors.
 */
#include "page_input.h"

#include <algorithm>

#include "expect_this.h"
#include "script/script_error.h"
#include "script/session.h"
#include "script/step_registry.h"
#include "script/window_arguments.h"
#include "session_recording.h"
#include "window/input_targets.h"
#include "window/snapshot.h"
#include "window/window_system.h"

namespace pelmora::emu::browser {

namespace {

// What a text may not show: every argument the step keeps secret.
std::string scrubbed(std::string text, const script::StepDefinition& definition,
                     const std::vector<std::string>& arguments) {
    // The indexes count the arguments after the step's name, not the tokens. An empty argument is
    // skipped because find would match it everywhere.
    for (std::size_t index : definition.secret) {
        if (index >= arguments.size() || arguments[index].empty()) continue;
        // The search goes on after the three stars just written; otherwise a secret of "*" would
        // be found in its own replacement for ever. With the secret "12", "pin 1234" becomes "pin
        // ***34".
        for (auto at = text.find(arguments[index]); at != std::string::npos; at = text.find(arguments[index], at + 3))
            text.replace(at, arguments[index].size(), "***");
    }
    return text;
}

// Where the text of a keys step (the focused window) or a type step (its control) goes, and
// whether that is a password edit: what the recording must not write in the clear.
std::optional<TypedInto> typedInto(script::Session& session, const std::vector<std::string>& tokens) {
    // Nothing is returned for a step that types no text or while the handheld is off; a typing
    // step whose target is not found gives an empty TypedInto instead.
    if ((tokens[0] != "keys" && tokens[0] != "type") || !session.handheld().running()) return std::nullopt;
    auto& system = session.handheld().get<window::WindowSystem>();
    std::lock_guard lock(system.mutex());
    std::shared_ptr<window::Window> target;
    if (tokens[0] == "keys")
        target = system.windows().find(system.focus());
    else if (tokens.size() == 3 && !tokens[1].empty() && tokens[1].size() <= 5 &&
             tokens[1].find_first_not_of("0123456789") == std::string::npos)
        target = window::scopeControl(system, std::stoi(tokens[1]));
    if (!target) return TypedInto{};
    const auto shown = window::describeWindow(system, *target);
    return TypedInto{reinterpret_cast<std::uintptr_t>(target->handle), target->id, shown.value("password", false)};
}

constexpr std::size_t longestToken = 4096;
constexpr std::size_t mostTokens = 8;

}  // namespace

PageInput::PageInput(script::Session& session, std::function<void()> afterStep,
                     std::function<void()> afterPowerOn, SessionRecording* recording)
    : session_(session), afterStep_(std::move(afterStep)), afterPowerOn_(std::move(afterPowerOn)),
      recording_(recording) {}

nlohmann::json PageInput::run(const std::vector<std::string>& tokens) {
    // An empty list is ruled out before the lookup, and the uses of tokens[0] further down rely on
    // that.
    const auto found = tokens.empty() ? std::nullopt : script::StepRegistry::instance().find(tokens);
    // Which steps the page may send, their definitions say.
    if (!found || !found->first->page) throw RefusedInput("the page has no such step");
    const script::StepDefinition& definition = *found->first;
    // found->second is the number of tokens the step's name takes, so the arguments begin there.
    const std::vector<std::string> arguments(tokens.begin() + static_cast<std::ptrdiff_t>(found->second), tokens.end());

    std::lock_guard lock(oneAtATime_);
    const unsigned cycle = session_.handheld().powerCycle();
    // Read before the step runs, since the step itself may move the focus or close the window it
    // typed into.
    const auto typed = recording_ ? typedInto(session_, tokens) : std::nullopt;
    // What the pen goes down on, for the reader of the recording.
    std::string note;
    // Covers "pen X Y" and "pen down X Y", where the point is the last two tokens. The target is
    // named before the step, while the window under the pen is still there.
    if (recording_ && tokens[0] == "pen" && (tokens.size() == 3 || (tokens.size() == 4 && tokens[1] == "down"))) {
        try {
            note = penTarget(session_, script::pixel(tokens[tokens.size() - 2]), script::pixel(tokens.back()));
        } catch (const script::ScriptError&) {
            // not a point: the step itself is refused below
        }
    }
    script::StepOutcome outcome;
    try {
        outcome = session_.runStep(tokens);
    } catch (const script::ScriptError& error) {
        throw RefusedInput(scrubbed(error.what(), definition, arguments));
    }
    // A step that did not hold is not the session's: its replay would stop there.
    if (recording_ && outcome.held)
        recording_->inputRan(tokens, typed,
                             session_.handheld().running() && session_.handheld().powerCycle() != cycle, note);
    afterWork(cycle);
    return {{"held", outcome.held},
            {"detail", scrubbed(outcome.detail, definition, arguments)},
            {"expected", scrubbed(outcome.expected, definition, arguments)},
            {"found", scrubbed(outcome.found, definition, arguments)}};
}

nlohmann::json PageInput::expectAt(int x, int y) {
    if (!recording_ || !recording_->on()) throw RefusedInput("switch Record on first: what is expected goes into the recording");
    std::lock_guard lock(oneAtATime_);
    const auto candidates = expectationsAt(session_, x, y);
    // The window system's lock was released when expectationsAt returned, so a candidate may no
    // longer be true; only those that hold when run are kept.
    std::vector<std::vector<std::string>> held;
    auto lines = nlohmann::json::array();
    for (const auto& step : candidates) {
        if (std::any_of(step.begin(), step.end(), [](const std::string& token) { return !scriptToken(token); }))
            continue;  // a text with a line break, which no script line holds
        // Each is run as the replay will run it; one that would not hold is left out.
        try {
            if (!session_.runStep(step).held) continue;
        } catch (const script::ScriptError&) {
            continue;
        }
        std::string line;
        // Every token has a script form here, because the check above skipped steps with one that
        // has none. The result reads like "expect enabled 1005".
        for (const auto& token : step) line += (line.empty() ? "" : " ") + *scriptToken(token);
        lines.push_back(line);
        held.push_back(step);
    }
    if (held.empty()) throw RefusedInput("nothing there can be expected in a script");
    recording_->expectationsAsked(held);
    if (afterStep_) afterStep_();
    return {{"steps", lines}};
}

void PageInput::afterWork(unsigned cycleBefore) {
    // The cycle number is compared because a handheld that runs before and after the work may have
    // been restarted in between.
    if (afterPowerOn_ && session_.handheld().running() && session_.handheld().powerCycle() != cycleBefore)
        afterPowerOn_();
    if (afterStep_) afterStep_();
}

int PageInput::exclusively(const std::function<int(script::Session&)>& work) {
    std::lock_guard lock(oneAtATime_);
    const unsigned cycle = session_.handheld().powerCycle();
    // The destructor calls afterWork even when the work throws. As it is declared after the lock,
    // it runs first, so the callbacks are called with oneAtATime_ still held.
    struct After {
        PageInput& input;
        unsigned cycle;
        ~After() { input.afterWork(cycle); }
    } after{*this, cycle};
    return work(session_);
}

std::vector<std::string> stepTokens(const std::string& body) {
    // With exceptions switched off, malformed JSON comes back as a discarded value, which is
    // refused like any body that is not an object.
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw RefusedInput("the body must be a JSON object");
    const auto step = document.find("step");
    if (step == document.end() || !step->is_array() || step->empty() || step->size() > mostTokens)
        throw RefusedInput("\"step\" must be a list of 1 to 8 texts");
    std::vector<std::string> tokens;
    for (const auto& token : *step) {
        // The type is tested first because get_ref throws for anything but a string. The length is
        // in bytes and is checked before the text is copied, which keeps a step within 8 times
        // 4096 bytes.
        if (!token.is_string() || token.get_ref<const std::string&>().size() > longestToken)
            throw RefusedInput("\"step\" must be a list of texts");
        tokens.push_back(token.get<std::string>());
    }
    return tokens;
}

}  // namespace pelmora::emu::browser
