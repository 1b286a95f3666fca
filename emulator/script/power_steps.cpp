// boot, shutdown, reboot, and wait: until every thread waits for input or has ended and nothing
// simulated is pending.
#include <chrono>

#include "kernel/kernel.h"
#include "kernel/threads.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

StepOutcome boot(Session& session, const Arguments&) {
    // Booting a running handheld counts as a step that held and leaves it as it is, so a script
    // need not know the power state first.
    if (session.handheld().running()) return StepOutcome::ok("already running");
    session.handheld().boot();
    return StepOutcome::ok();
}

StepOutcome shutdown(Session& session, const Arguments&) {
    if (!session.handheld().running()) return StepOutcome::ok("already off");
    session.handheld().shutdown();
    return StepOutcome::ok();
}

StepOutcome reboot(Session& session, const Arguments&) {
    session.handheld().reboot();
    return StepOutcome::ok();
}

constexpr int defaultWaitSeconds = 10;

// Called twice for one step: by the check while the script is parsed, where the number is dropped,
// and by wait itself when it runs.
int waitSeconds(const Arguments& arguments) {
    if (arguments.empty()) return defaultWaitSeconds;
    const std::string& text = arguments[0];
    // The length is bounded before std::stoi, which therefore cannot overflow. "0" and "0010" pass
    // (0 and 10); "-5", "1.5" and "12s" do not.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        throw ScriptError("the time-out must be whole seconds, at most 9999");
    return std::stoi(text);
}

StepOutcome wait(Session& session, const Arguments& arguments) {
    const int seconds = waitSeconds(arguments);
    auto& kernel = session.handheld().get<kernel::Kernel>();
    if (kernel.waitUntilIdle(std::chrono::seconds(seconds))) return StepOutcome::ok("idle");
    // Counted after the time-out has passed, so the number describes a slightly later moment than
    // the one at which waiting gave up.
    const auto running = session.handheld().get<kernel::Threads>().runningCount();
    return StepOutcome::failed("idle within " + std::to_string(seconds) + " s",
                               "still busy (" + std::to_string(running) + " threads not ended)");
}

RegisterStep bootStep{{"boot", 0, 0, "boot", {}, {}, boot}};
RegisterStep shutdownStep{{"shutdown", 0, 0, "shutdown", {}, {}, shutdown}};
RegisterStep rebootStep{{"reboot", 0, 0, "reboot", {}, {}, reboot, fromThePage}};
// The check makes a bad time-out an error of the script, reported before any step has run.
RegisterStep waitStep{{"wait", 0, 1, "wait [SECONDS]", {},
                       [](const Arguments& arguments) { waitSeconds(arguments); }, wait}};

}  // namespace

}  // namespace pelmora::emu::script
