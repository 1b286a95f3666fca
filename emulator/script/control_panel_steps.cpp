// The control panel: open (the user opens the applet's item; the control panel starts first
// when it does not run), exit (the control panel closes) and expect item NAME.
#include "hosts/control_panel_host.h"
#include "kernel/text_conversion.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

using hosts::ControlPanelHost;

std::optional<StepOutcome> controlPanelShown(Session& session) {
    if (!session.handheld().running()) return StepOutcome::failed("a running handheld", "it is off");
    auto& host = session.handheld().get<ControlPanelHost>();
    if (auto error = host.open()) return StepOutcome::failed("the control panel open", error->what);
    return std::nullopt;
}

StepOutcome open(Session& session, const Arguments&) {
    if (auto failed = controlPanelShown(session)) return *failed;
    auto& host = session.handheld().get<ControlPanelHost>();
    if (host.items().empty()) return StepOutcome::failed("an item in the control panel", "none");
    if (!host.openItem(0)) return StepOutcome::failed("the item opened", "no sheet and no answer in time");
    return StepOutcome::ok();
}

StepOutcome exitControlPanel(Session& session, const Arguments&) {
    if (!session.handheld().running()) return StepOutcome::ok("the handheld is off");
    auto& host = session.handheld().get<ControlPanelHost>();
    if (!host.isOpen()) return StepOutcome::ok("the control panel was not open");
    if (!host.close()) return StepOutcome::failed("the control panel closed", "it still runs");
    return StepOutcome::ok();
}

StepOutcome expectItem(Session& session, const Arguments& arguments) {
    if (auto failed = controlPanelShown(session)) return *failed;
    std::string names;
    for (const auto& item : session.handheld().get<ControlPanelHost>().items()) {
        const std::string name = toUtf8(item.name);
        if (name == arguments[0]) return StepOutcome::ok(toUtf8(item.description));
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    return StepOutcome::failed("the item \"" + arguments[0] + "\"", names.empty() ? "no item" : names);
}

RegisterStep openStep{{"open", 0, 0, "open", {}, {}, open}};
RegisterStep exitStep{{"exit", 0, 0, "exit", {}, {}, exitControlPanel}};
RegisterStep itemStep{{"expect item", 1, 1, "expect item NAME", {}, {}, expectItem}};

}  // namespace

}  // namespace pelmora::emu::script
