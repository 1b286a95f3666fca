// Steps on the Bluetooth stack and the device manager: event ID ADDR, ports, and
// expect pin ADDR PIN / expect nopin ADDR (the PIN is compared, never shown).
#include "bluetooth/bluetooth_stack.h"
#include "bluetooth/device_address.h"
#include "devices/device_manager.h"
#include "event_names.h"
#include "ports_listing.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

// The steps' checks call this for its exception alone and drop the result; the same text is parsed
// again when the step runs.
BT_ADDR address(const std::string& text) {
    auto parsed = bluetooth::parseColonAddress(text);
    if (!parsed) throw ScriptError("ADDR must be colon text like 00:12:ab:34:cd:56");
    return *parsed;
}

DWORD eventId(const std::string& text) {
    // At most three digits reach std::stoul, so it cannot overflow. Leading zeros are accepted,
    // and a number that matches no known event falls through to the same error as text that is no
    // number.
    if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos)
        for (const auto& known : knownEvents)
            if (known.id == std::stoul(text)) return DWORD(known.id);
    throw ScriptError("ID must be one of " + knownEventList());
}

StepOutcome notRunning() { return StepOutcome::failed("a running handheld", "it is off"); }

StepOutcome event(Session& session, const Arguments& arguments) {
    if (!session.handheld().running()) return notRunning();
    // The count is reported, not judged: an event that reaches no queue still holds, as "delivered
    // to 0 queues".
    const unsigned queues = session.handheld().get<bluetooth::BluetoothStack>().injectEvent(
        eventId(arguments[0]), address(arguments[1]));
    return StepOutcome::ok("delivered to " + std::to_string(queues) +
                           (queues == 1 ? " queue" : " queues"));
}

StepOutcome ports(Session& session, const Arguments&) {
    // The count in the outcome and the lines listed come from this one list, so they agree even if
    // devices change meanwhile.
    const auto devices = session.handheld().get<devices::DeviceManager>().activeDevices();
    StepOutcome outcome = StepOutcome::ok(std::to_string(devices.size()) +
                                          (devices.size() == 1 ? " device" : " devices"));
    outcome.output = portLines(devices);
    return outcome;
}

// Called once holds() has said no, so a PIN found here is known to differ from the one expected.
// Its length is all that is told.
std::string heldDescription(bluetooth::PinStore& pins, BT_ADDR device) {
    auto held = pins.held(device);
    if (!held) return "no PIN";
    return "another PIN (" + std::to_string(held->length) + " bytes)";
}

StepOutcome expectPin(Session& session, const Arguments& arguments) {
    auto& pins = session.handheld().get<bluetooth::BluetoothStack>().pins();
    const BT_ADDR device = address(arguments[0]);
    if (pins.holds(device, arguments[1])) return StepOutcome::ok();
    // The outcome's text is meant for showing, so the expected PIN is masked here too.
    return StepOutcome::failed("the PIN *** for " + arguments[0], heldDescription(pins, device));
}

StepOutcome expectNoPin(Session& session, const Arguments& arguments) {
    auto& pins = session.handheld().get<bluetooth::BluetoothStack>().pins();
    const BT_ADDR device = address(arguments[0]);
    // The message below dereferences held(device) without a test of its own and relies on this
    // answer.
    if (!pins.holdsAny(device)) return StepOutcome::ok();
    return StepOutcome::failed("no PIN for " + arguments[0], "a PIN (" +
                                   std::to_string(pins.held(device)->length) + " bytes)");
}

// The stack keeps a PIN across power cycles until it is revoked; this revokes it, as
// BthRevokePIN does.
StepOutcome revokePin(Session& session, const Arguments& arguments) {
    auto& pins = session.handheld().get<bluetooth::BluetoothStack>().pins();
    // Revoking is not idempotent: a second revoke for the same address fails, since remove() then
    // has nothing to take away.
    if (pins.remove(address(arguments[0]))) return StepOutcome::ok();
    return StepOutcome::failed("a PIN for " + arguments[0] + " to revoke", "no PIN");
}

// Runs after a `${NAME}` in a script file has been replaced from the environment, so the limits
// apply to the PIN itself and not to the reference.
void checkPin(const Arguments& arguments) {
    address(arguments[0]);
    if (arguments[1].empty() || arguments[1].size() > 16)
        throw ScriptError("PIN must be 1 to 16 characters");
}

// The comma runs both parsers, ID first, so with two bad arguments the error names the ID.
RegisterStep eventStep{{"event", 2, 2, "event ID ADDR", {},
                        [](const Arguments& a) { eventId(a[0]), address(a[1]); }, event}};
RegisterStep portsStep{{"ports", 0, 0, "ports", {}, {}, ports}};
// The 1 marks the PIN as secret and counts arguments, not words: after the two words of the name
// it is token 2 + 1 = 3.
RegisterStep expectPinStep{{"expect pin", 2, 2, "expect pin ADDR PIN", {1}, checkPin, expectPin}};
RegisterStep expectNoPinStep{{"expect nopin", 1, 1, "expect nopin ADDR", {},
                              [](const Arguments& a) { address(a[0]); }, expectNoPin}};
RegisterStep revokePinStep{{"revoke pin", 1, 1, "revoke pin ADDR", {},
                            [](const Arguments& a) { address(a[0]); }, revokePin}};

}  // namespace

}  // namespace pelmora::emu::script
