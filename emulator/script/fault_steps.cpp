// The fault plan from a script: fault FUNCTION ERROR [COUNT|always] makes the next COUNT calls
// of a platform function (1 when left out), in any process of the handheld, fail with ERROR;
// fault clear takes every fault away again. Faults hold across power cycles.
#include <charconv>
#include <string>

#include "kernel/fault_plan.h"
#include "text/shown_text.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

using kernel::Fault;
using kernel::FaultPlan;

// A number of the given range, in decimal or 0x hex.
std::optional<std::uint64_t> numberOf(const std::string& text, std::uint64_t highest) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (first == last || error != std::errc() || end != last || value > highest) return std::nullopt;
    return value;
}

Fault faultOf(const Arguments& arguments) {
    if (arguments.size() < 2) throw ScriptError("usage: fault FUNCTION ERROR [COUNT|always]");
    if (!FaultPlan::isPlatformFunction(arguments[0]))
        throw ScriptError("FUNCTION must be a platform function, like RegSetValueExW, not " +
                          excerpt(arguments[0]));
    const auto error = numberOf(arguments[1], 0xFFFFFFFFu);
    if (!error) throw ScriptError("ERROR must be an error code, like 1013 or 0x3f5, not " + excerpt(arguments[1]));
    std::optional<unsigned> count = 1u;
    if (arguments.size() > 2) {
        if (arguments[2] == "always") {
            count.reset();
        } else {
            const auto calls = numberOf(arguments[2], 0xFFFFFFFFu);
            if (!calls || *calls == 0)
                throw ScriptError("COUNT must be a number of calls above 0 or always, not " +
                                  excerpt(arguments[2]));
            count = unsigned(*calls);
        }
    }
    return Fault::of(arguments[0], DWORD(*error), count);
}

void check(const Arguments& arguments) {
    if (arguments.size() == 1 && arguments[0] == "clear") return;
    faultOf(arguments);
}

StepOutcome run(Session&, const Arguments& arguments) {
    if (arguments.size() == 1 && arguments[0] == "clear") {
        FaultPlan::instance().clear();
        return StepOutcome::ok();
    }
    FaultPlan::instance().add(faultOf(arguments));
    return StepOutcome::ok();
}

RegisterStep faultStep{
    {"fault", 1, 3, "fault FUNCTION ERROR [COUNT|always] | fault clear", {}, check, run}};

}  // namespace

}  // namespace pelmora::emu::script
