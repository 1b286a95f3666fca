// The radio trace from a script: trace FILE writes the handheld's radio traffic from now on as
// a btsnoop file (relative to the script's folder), ending a trace that ran; trace off ends it.
// The trace lasts across power cycles, until the session ends.
#include "bluetooth/trace/radio_trace.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

using bluetooth::trace::RadioTrace;

StepOutcome trace(Session& session, const Arguments& arguments) {
    auto& radioTrace = session.handheld().get<RadioTrace>();
    if (arguments[0] == "off") {
        radioTrace.stop();
        return StepOutcome::ok();
    }
    try {
        radioTrace.start(session.resolve(arguments[0]));
    } catch (const bluetooth::trace::TraceError& error) {
        return StepOutcome::failed("a trace written to " + arguments[0], error.what());
    }
    return StepOutcome::ok();
}

RegisterStep traceStep{{"trace", 1, 1, "trace FILE|off", {}, {}, trace}};

}  // namespace

}  // namespace pelmora::emu::script
