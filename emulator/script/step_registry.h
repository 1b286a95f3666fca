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
};

class StepRegistry {
public:
    static StepRegistry& instance();
    void add(StepDefinition step);
    // The step the tokens begin with (two-word names first) and how many tokens its name took.
    std::optional<std::pair<const StepDefinition*, std::size_t>> find(
        const std::vector<std::string>& tokens) const;
    std::vector<std::string> usages() const;
    // The second words of the two-word steps that begin with `first` ("expect": debug, pin, ...).
    std::vector<std::string> secondWords(const std::string& first) const;

    // Run by every session once it has opened its handheld, before its first step: what a
    // subsystem needs to be like in a session (message boxes waiting for `answer`).
    void addSessionSetup(std::function<void(Session&)> setup);
    void setUpSession(Session& session) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, StepDefinition> steps_;
    std::vector<std::function<void(Session&)>> sessionSetups_;
};

struct RegisterStep {
    explicit RegisterStep(StepDefinition step) { StepRegistry::instance().add(std::move(step)); }
};

struct RegisterSessionSetup {
    explicit RegisterSessionSetup(std::function<void(Session&)> setup) {
        StepRegistry::instance().addSessionSetup(std::move(setup));
    }
};

}  // namespace pelmora::emu::script
