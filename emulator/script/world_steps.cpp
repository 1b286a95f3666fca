// Steps on the neighbourhood: world FILE (replaces it, checked whole first), range ADDR in|out,
// discoverable ADDR yes|no, expect radio MODE, expect linkkey ADDR and expect nolinkkey ADDR.
#include "bluetooth/bluetooth_stack.h"
#include "bluetooth/device_address.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

using bluetooth::BluetoothStack;

// Throws instead of returning an empty value, so callers can use the result directly. The lambdas
// given at registration call it only for that exception and drop the address.
BT_ADDR address(const std::string& text) {
    auto parsed = bluetooth::parseColonAddress(text);
    if (!parsed) throw ScriptError("ADDR must be colon text like 00:12:ab:34:cd:56");
    return *parsed;
}

// The match is exact and case-sensitive, so "In" or an empty word throws rather than counting as
// out.
bool inRange(const std::string& text) {
    if (text == "in") return true;
    if (text == "out") return false;
    throw ScriptError("say in or out");
}

bool yesOrNo(const std::string& text) {
    if (text == "yes") return true;
    if (text == "no") return false;
    throw ScriptError("say yes or no");
}

// A misspelt mode throws, so expect radio cannot report it as a mere mismatch with the radio's
// real mode.
bluetooth::RadioMode mode(const std::string& text) {
    auto parsed = bluetooth::radioModeNamed(text);
    if (!parsed) throw ScriptError("the mode is off, connectable or discoverable");
    return *parsed;
}

// Returns a reference, so setWorld, setInRange and setDiscoverable act on the handheld's own stack
// and not on a copy.
BluetoothStack& stackOf(Session& session) { return session.handheld().get<BluetoothStack>(); }

// The stack reads world.json at boot; before it, what it holds is not the neighbourhood.
StepOutcome notRunning() { return StepOutcome::failed("a running handheld", "it is off"); }

// Nothing of the running world changes unless the whole file is a world.
StepOutcome world(Session& session, const Arguments& arguments) {
    const auto file = session.resolve(arguments[0]);
    // Loading goes into a local value, so a WorldError leaves before setWorld and the stack keeps
    // its devices. Other exception types are not caught here and pass on to the caller.
    bluetooth::World replacement;
    try {
        replacement = bluetooth::World::load(file);
    } catch (const bluetooth::WorldError& error) {
        return StepOutcome::failed("a world in " + arguments[0], error.what());
    }
    // Counted before the move below, because replacement.devices must not be relied on once its
    // contents have been handed over.
    const auto devices = replacement.devices.size();
    stackOf(session).setWorld(std::move(replacement));
    return StepOutcome::ok(std::to_string(devices) + (devices == 1 ? " device" : " devices"));
}

// The running check comes first, so a handheld that is off is reported before the stack is
// touched. A false result from setInRange is reported as an address that the world does not hold.
StepOutcome range(Session& session, const Arguments& arguments) {
    if (!session.handheld().running()) return notRunning();
    if (!stackOf(session).setInRange(address(arguments[0]), inRange(arguments[1])))
        return StepOutcome::failed("a device " + arguments[0] + " in the world", "none");
    return StepOutcome::ok();
}

StepOutcome discoverable(Session& session, const Arguments& arguments) {
    if (!session.handheld().running()) return notRunning();
    if (!stackOf(session).setDiscoverable(address(arguments[0]), yesOrNo(arguments[1])))
        return StepOutcome::failed("a device " + arguments[0] + " in the world", "none");
    return StepOutcome::ok();
}

StepOutcome expectRadio(Session& session, const Arguments& arguments) {
    if (!session.handheld().running()) return notRunning();
    // Read once, so the mode that is compared is also the one the failure message names.
    const auto found = stackOf(session).radioMode();
    if (found == mode(arguments[0])) return StepOutcome::ok();
    return StepOutcome::failed("the radio " + arguments[0],
                               "the radio " + std::string(bluetooth::radioModeName(found)));
}

// Serves both link key steps: the step passes when the presence of a key equals `wanted`. For
// expect nolinkkey with a key present, true == false fails, and the message wants "no link key for
// ADDR" and finds "a link key".
StepOutcome expectLinkKey(Session& session, const Arguments& arguments, bool wanted) {
    if (!session.handheld().running()) return notRunning();
    if (stackOf(session).hasLinkKey(address(arguments[0])) == wanted) return StepOutcome::ok();
    return StepOutcome::failed((wanted ? "a link key for " : "no link key for ") + arguments[0],
                               wanted ? "none" : "a link key");
}

RegisterStep worldStep{{"world", 1, 1, "world FILE", {}, {}, world}};
// The comma operator runs address before inRange, so "range foo near" complains about ADDR and not
// about the direction. Both values are discarded; only the exceptions matter.
RegisterStep rangeStep{{"range", 2, 2, "range ADDR in|out", {},
                        [](const Arguments& a) { address(a[0]), inRange(a[1]); }, range, fromThePage}};
RegisterStep discoverableStep{{"discoverable", 2, 2, "discoverable ADDR yes|no", {},
                               [](const Arguments& a) { address(a[0]), yesOrNo(a[1]); }, discoverable,
                               fromThePage}};
RegisterStep expectRadioStep{{"expect radio", 1, 1, "expect radio off|connectable|discoverable", {},
                              [](const Arguments& a) { mode(a[0]); }, expectRadio}};
// The second lambda fixes `wanted`, since expectLinkKey takes one parameter more than the other
// step functions.
RegisterStep expectLinkKeyStep{{"expect linkkey", 1, 1, "expect linkkey ADDR", {},
                                [](const Arguments& a) { address(a[0]); },
                                [](Session& s, const Arguments& a) { return expectLinkKey(s, a, true); }}};
RegisterStep expectNoLinkKeyStep{{"expect nolinkkey", 1, 1, "expect nolinkkey ADDR", {},
                                  [](const Arguments& a) { address(a[0]); },
                                  [](Session& s, const Arguments& a) { return expectLinkKey(s, a, false); }}};

}  // namespace

}  // namespace pelmora::emu::script
