#include "handheld_state.h"

#include "kernel/fault_plan.h"
#include "neighbourhood_view.h"
#include "page_input.h"
#include "ports_view.h"
#include "radio_view.h"
#include "screen_render/screen_view.h"
#include "script/step_registry.h"
#include "window/control_kinds.h"
#include "window/screen.h"
#include "store_view.h"

namespace pelmora::emu::browser {

namespace {
template <class Read>
nlohmann::json part(Read&& read) {
    try {
        return read();
    } catch (const std::exception& error) {
        return {{"unavailable", error.what()}};
    }
}

// The fault plan's faults still to come.
nlohmann::json faultsView() {
    auto faults = nlohmann::json::array();
    for (const auto& fault : kernel::FaultPlan::instance().active()) {
        nlohmann::json calls = "always";
        if (fault.count) calls = *fault.count;
        faults.push_back({{"function", fault.function}, {"error", fault.error}, {"calls", calls},
                          {"failed", fault.failed}, {"world", fault.fromWorld}});
    }
    return faults;
}

// The words the page shares with the handheld, so that the page has no copy of its own: the
// screen sizes and the names of the kinds of windows and controls in the screen's view.
nlohmann::json vocabulary() {
    auto sizes = nlohmann::json::array();
    for (const auto& [width, height] : window::Screen::sizes())
        sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    auto kinds = nlohmann::json::object();
    for (const auto& [key, kind] : window::controlKinds) kinds[std::string(key)] = kind;
    return {{"screenSizes", sizes}, {"kinds", kinds}};
}

// The page's steps this handheld has, so that the page offers only those.
nlohmann::json offeredSteps() {
    auto steps = nlohmann::json::array();
    for (const auto& name : script::StepRegistry::instance().pageSteps()) steps.push_back(name);
    return steps;
}
}  // namespace

nlohmann::json handheldState(Handheld& handheld) {
    const auto root = handheld.root().folder();
    return {{"power", {{"running", handheld.running()}, {"cycle", handheld.powerCycle()}}},
            {"screen", part([] { return screen_render::currentScreenView(); })},
            {"neighbourhood", part([] { return currentNeighbourhoodView(); })},
            {"ports", part([&] { return currentPortsView(root); })},
            {"store", part([] { return currentStoreView(); })},
            {"faults", faultsView()},
            {"radioTrace", part([] { return currentRadioTraceView(); })},
            {"tracks", part([] { return currentTrackPositionsView(); })},
            {"steps", offeredSteps()},
            {"vocabulary", vocabulary()}};
}

}  // namespace pelmora::emu::browser
