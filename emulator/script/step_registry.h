// The steps a script may use. Each step registers itself from its own source file, so that
// other subsystems (the window system) add theirs without touching this one:
//
//     static RegisterStep boot{{"boot", 0, 0, "boot", {}, check, run}};
//
// A step's name is one or two words ("boot", "expect pin"); its arguments follow.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::emu::script {

class Session;

// What a step found: held, with an optional detail for the transcript, or failed with what was
// expected and what was found.
struct StepOutcome {
    bool held = true;
    std::string detail;
    std::string expected;
    std::string found;
    std::vector<std::string> output;  // lines the step prints as they are (a listing)

    static StepOutcome ok(std::string detail = {}) { return {true, std::move(detail), {}, {}, {}}; }
    static StepOutcome failed(std::string expected, std::string found) {
        return {false, {}, std::move(expected), std::move(found), {}};
    }
};

using Arguments = std::vector<std::string>;

struct StepDefinition {
    std::string name;
    std::size_t minArguments = 0;
    std::size_t maxArguments = 0;
    std::string usage;                 // "expect pin ADDR PIN"
    std::set<std::size_t> secret;      // arguments shown as *** in the transcript
    // Throws ScriptError for bad arguments; run before any step of the script runs.
    std::function<void(const Arguments&)> check;
    std::function<StepOutcome(Session&, const Arguments&)> run;
    // The browser's page may send it: the person's hands on the handheld, its power button and
    // the neighbourhood's switches; never a step that loads files, installs, or reads back what
    // the stack holds.
    bool page = false;
};

// Put last in a step's definition that the page may send.
inline constexpr bool fromThePage = true;

// The steps every build has, by the file that registers them. A step's source left out of the
// build would otherwise register nothing and its scripts fail as "unknown step"; a session refuses
// to start instead (requireEveryStep).
inline constexpr std::string_view requiredSteps[] = {
    // power_steps.cpp
    "boot", "shutdown", "reboot", "wait",
    // registry_steps.cpp, registry_expect_steps.cpp
    "reg import", "reg protect", "expect reg", "expect noreg",
    // debug_steps.cpp
    "expect debug", "expect nodebug",
    // module_steps.cpp, fault_steps.cpp
    "missing", "present", "fault",
    // trace_steps.cpp
    "trace",
    // stack_steps.cpp, world_steps.cpp
    "event", "ports", "expect pin", "expect nopin", "revoke pin",
    "world", "range", "discoverable", "expect radio", "expect linkkey", "expect nolinkkey",
    // install_steps.cpp, control_panel_steps.cpp
    "install", "uninstall", "open", "exit", "expect item", "expect sheets", "expect front",
    // window_steps.cpp
    "tap", "select", "command", "softkey", "type", "choose", "answer", "tab", "rotate", "close",
    "show", "pen", "pen down", "pen move", "pen up", "keys",
    // window_expectations.cpp
    "expect text", "expect messagebox", "expect nomessagebox", "expect checked",
    "expect unchecked", "expect enabled", "expect disabled", "expect rows", "expect row",
    "expect softkey", "expect menu", "expect cursor",
    // picture_steps.cpp
    "screenshot", "expect screen",
};

class StepRegistry {
public:
    static StepRegistry& instance();
    void add(StepDefinition step);
    // The step the tokens begin with (two-word names first) and how many tokens its name took.
    std::optional<std::pair<const StepDefinition*, std::size_t>> find(
        const std::vector<std::string>& tokens) const;
    std::vector<std::string> usages() const;
    // The names of the steps the page may send, as the page gets them with the state.
    std::vector<std::string> pageSteps() const;
    // The second words of the two-word steps that begin with `first` ("expect": debug, pin, ...).
    std::vector<std::string> secondWords(const std::string& first) const;

    // Run by every session once it has opened its handheld, before its first step: what a
    // subsystem needs to be like in a session (message boxes waiting for `answer`).
    void addSessionSetup(std::function<void(Session&)> setup);
    void setUpSession(Session& session) const;

    // The required steps this registry has no definition for, in the table's order.
    std::vector<std::string> missingRequired() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, StepDefinition> steps_;
    std::vector<std::function<void(Session&)>> sessionSetups_;
};

// Throws std::logic_error naming the required steps `registry` lacks: a fault of the build, not of
// a script.
void requireEveryStep(const StepRegistry& registry);

struct RegisterStep {
    explicit RegisterStep(StepDefinition step) { StepRegistry::instance().add(std::move(step)); }
};

struct RegisterSessionSetup {
    explicit RegisterSessionSetup(std::function<void(Session&)> setup) {
        StepRegistry::instance().addSessionSetup(std::move(setup));
    }
};

}  // namespace pelmora::emu::script
