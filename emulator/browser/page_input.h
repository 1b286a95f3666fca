// The page's input: each click, choice or key the page sends is one step of the command
// interpreter that runs scripts, so that the page and scripts cannot drift apart. Steps run one
// at a time, in the order they came. Only the user's own steps are taken from the page; what
// a step was given never comes back in the answer (what is typed may be a PIN).
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmora::emu::script {
class Session;
}

namespace pelmora::emu::browser {

// A step the page may not use, or one whose arguments are bad; its text shows no argument.
class RefusedInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SessionRecording;

class PageInput {
public:
    // `afterStep` runs after every step (the watcher looks again); `afterPowerOn` after a step
    // that booted the handheld anew (the control panel comes up again). Each step that held goes
    // to `recording`, when there is one.
    PageInput(script::Session& session, std::function<void()> afterStep,
              std::function<void()> afterPowerOn = {}, SessionRecording* recording = nullptr);

    // Runs the step the tokens make, name first. The answer: {"held": bool, "detail",
    // "expected", "found"}. Throws RefusedInput.
    nlohmann::json run(const std::vector<std::string>& tokens);

    // "Expect this" at the point (x, y) of the screen: the expect steps that hold there now,
    // each run to be sure, added to the recording. The answer: {"steps": [script lines]}.
    // Throws RefusedInput when there is nothing to expect there or nothing is recorded.
    nlohmann::json expectAt(int x, int y);

    // Runs `work` with the session to itself, as a step runs: after the page's steps before
    // it and before those after it, followed by the same looks again (and the control panel
    // after a new power-on). For commands carried out on the running handheld.
    int exclusively(const std::function<int(script::Session&)>& work);


private:
    void afterWork(unsigned cycleBefore);

    script::Session& session_;
    std::function<void()> afterStep_;
    std::function<void()> afterPowerOn_;
    SessionRecording* recording_;
    std::mutex oneAtATime_;
};

// The tokens of a request body {"step": ["tap", "1001"]}. Throws RefusedInput.
std::vector<std::string> stepTokens(const std::string& body);

}  // namespace pelmora::emu::browser
