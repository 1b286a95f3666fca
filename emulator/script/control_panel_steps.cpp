// The control panel: open (the user opens the applet's item; the control panel starts first
// when it does not run), exit (the control panel closes), expect item NAME, and what shows of
// it: expect sheets N (property sheets on the screen) and expect front sheet|panel (which is in
// front, the menu bars aside).
#include "hosts/control_panel_host.h"
#include "window/control_kinds.h"
#include "text/utf.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"
#include "window/snapshot.h"
#include "window_arguments.h"

namespace pelmora::emu::script {

namespace {

using hosts::ControlPanelHost;

// Returns nothing on success and the finished failure otherwise, so a step can hand it straight
// back. The power check comes first, before the host is fetched from the handheld.
std::optional<StepOutcome> controlPanelShown(Session& session) {
    if (!session.handheld().running()) return StepOutcome::failed("a running handheld", "it is off");
    auto& host = session.handheld().get<ControlPanelHost>();
    if (auto error = host.open()) return StepOutcome::failed("the control panel open", error->what);
    return std::nullopt;
}

// Opens the first item only; the step takes no name. The list is checked for emptiness first
// because openItem is given index 0 without a further look.
StepOutcome open(Session& session, const Arguments&) {
    if (auto failed = controlPanelShown(session)) return *failed;
    auto& host = session.handheld().get<ControlPanelHost>();
    if (host.items().empty()) return StepOutcome::failed("an item in the control panel", "none");
    // The user goes back to the control panel to tap the item, over whatever shows.
    SetForegroundWindow(host.window());
    if (!host.openItem(0)) return StepOutcome::failed("the item opened", "no sheet and no answer in time");
    return StepOutcome::ok();
}

// A handheld that is off, or a control panel that is not open, already meets the goal and counts
// as ok, so a script may use this step for clean-up in either state. Only a close that does not
// succeed fails.
StepOutcome exitControlPanel(Session& session, const Arguments&) {
    if (!session.handheld().running()) return StepOutcome::ok("the handheld is off");
    auto& host = session.handheld().get<ControlPanelHost>();
    if (!host.isOpen()) return StepOutcome::ok("the control panel was not open");
    if (!host.close()) return StepOutcome::failed("the control panel closed", "it still runs");
    return StepOutcome::ok();
}

// Starts the control panel if need be, so this expectation can change what is on the screen. The
// name must match exactly, case included; on success the item's description is reported, on
// failure the names that were found.
StepOutcome expectItem(Session& session, const Arguments& arguments) {
    if (auto failed = controlPanelShown(session)) return *failed;
    std::string names;
    for (const auto& item : session.handheld().get<ControlPanelHost>().items()) {
        const std::string name = toUtf8(item.name);
        if (name == arguments[0]) return StepOutcome::ok(toUtf8(item.description));
        // Builds a quoted list such as "A", "B": the first name gets only its opening quote, later
        // ones a comma before it.
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    return StepOutcome::failed("the item \"" + arguments[0] + "\"", names.empty() ? "no item" : names);
}

StepOutcome expectSheets(Session&, const Arguments& arguments) {
    std::size_t sheets = 0;
    // The snapshot is held in a local because the loop below refers into it; looping over a
    // temporary's "windows" would leave the reference dangling. Only top-level windows are
    // counted, not their children.
    const auto screen = window::screenSnapshot();
    for (const auto& window : screen["windows"])
        sheets += window.value("kind", "") == window::kinds::propertySheet;
    if (sheets == static_cast<std::size_t>(index(arguments[0]))) return StepOutcome::ok();
    return StepOutcome::failed(arguments[0] + " property sheets", std::to_string(sheets));
}

// Serves both as the argument check of "expect front" and as the lookup when it runs, so the
// accepted words stand in one place.
std::string frontKind(const std::string& word) {
    if (word == "sheet") return window::kinds::propertySheet;
    if (word == "panel") return window::kinds::controlPanel;
    throw ScriptError("say sheet or panel");
}

StepOutcome expectFront(Session&, const Arguments& arguments) {
    std::string front = "nothing";
    const auto screen = window::screenSnapshot();
    // The list runs from bottom to top, so the last kind that is not a menu bar is the front one:
    // panel, sheet, menu bar gives the sheet. A message box counts here, unlike for the navigation
    // bar's title, so one on top of a sheet makes "expect front sheet" fail.
    for (const auto& window : screen["windows"]) {
        const std::string kind = window.value("kind", "window");
        if (kind != window::kinds::menuBar) front = kind;
    }
    if (front == frontKind(arguments[0])) return StepOutcome::ok();
    return StepOutcome::failed("the " + frontKind(arguments[0]) + " in front", "the " + front);
}

RegisterStep openStep{{"open", 0, 0, "open", {}, {}, open, fromThePage}};
RegisterStep exitStep{{"exit", 0, 0, "exit", {}, {}, exitControlPanel, fromThePage}};
RegisterStep itemStep{{"expect item", 1, 1, "expect item NAME", {}, {}, expectItem}};
RegisterStep sheetsStep{{"expect sheets", 1, 1, "expect sheets N", {}, checkIndex, expectSheets}};
RegisterStep frontStep{{"expect front", 1, 1, "expect front sheet|panel", {},
                        [](const Arguments& a) { frontKind(a[0]); }, expectFront}};

}  // namespace

}  // namespace pelmora::emu::script
