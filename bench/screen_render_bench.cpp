// The screen's picture as the browser view gets it with each change: the Devices page with its
// list, tabs and menu bar drawn into the screen's pixels, then packed as PNG, at 240x320 and at
// 480x640. The page's frame comes a picture later than the screen's state, so drawing and
// packing one at 240x320 should take little of a frame's 16 ms: at most 2 ms each (the goals).
// The best packing, which the scripts' pictures use, is shown beside it for reading.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/screen_render/png_image.h"
#include "emulator/screen_render/screen_painter.h"
#include "paired_runs.h"

namespace {

using nlohmann::json;
using namespace pelmora::emu::screen_render;

json rect(int x, int y, int width, int height) { return {{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }

// The Devices page after a search, at `u` pixels to the point (1 or 2).
json devicesPage(int u) {
    const int width = 240 * u, height = 320 * u;
    json rows = json::array();
    for (const char* name : {"GPS Receiver", "Barcode Scanner", "Phone", "Headset"})
        rows.push_back({{"cells", {name, "00:12:ab:34:cd:56", ""}}, {"selected", rows.empty()}});
    json list{{"kind", "list view"}, {"id", 1011}, {"style", 0}, {"rect", rect(5 * u, 85 * u, 230 * u, 184 * u)},
              {"columns", json::array({{{"text", "Device"}, {"width", 96 * u}}, {{"text", "Address"}, {"width", 80 * u}},
                                       {{"text", "Port"}, {"width", 46 * u}}})},
              {"rows", rows}, {"headerHeight", 18 * u}, {"rowHeight", 16 * u}};
    json button{{"kind", "button"}, {"id", 1005}, {"style", 0}, {"text", "Search for Devices"},
                {"rect", rect(60 * u, 52 * u, 130 * u, 30 * u)}};
    json page{{"kind", ""}, {"class", "Dialog"}, {"text", "Devices"}, {"dialog", true}, {"style", 0},
              {"rect", rect(0, 26 * u, width, 248 * u)}, {"children", {button, list}}};
    json sheet{{"kind", "property sheet"}, {"text", ""}, {"rect", rect(0, 26 * u, width, 268 * u)},
               {"tabs", {"Devices", "Settings"}}, {"activeTab", 0},
               {"tabRects", json::array({rect(0, 274 * u, 55 * u, 20 * u), rect(55 * u, 274 * u, 58 * u, 20 * u)})},
               {"children", {page}}};
    json bar{{"kind", "menu bar"}, {"rect", rect(0, 294 * u, width, 26 * u)}, {"openMenu", -1},
             {"softKeys", json::array({{{"text", "Menu"}, {"enabled", true}}, {{"text", "Bind"}, {"enabled", true}}})}};
    return {{"screen", {{"width", width}, {"height", height}}},
            {"windows", {sheet, bar}},
            {"navigation", {{"title", "Settings"}, {"ok", true}}}};
}

}  // namespace

int main(int argc, char** argv) {
    bench::PairedRuns runs("The screen's picture: drawn and packed as PNG, as the browser view gets it");
    RenderOptions options;
    options.clock = "12:00";
    for (const int u : {1, 2}) {
        const json view = devicesPage(u);
        const std::string size = u == 1 ? "240x320" : "480x640";
        // Drawn once, so that the font's glyphs are made before the measuring.
        renderScreen(view, options);
        runs.add("draw " + size, [view, options] {
            if (renderScreen(view, options).canvas.width() <= 0) throw std::runtime_error("nothing drawn");
        });
        const auto drawn = renderScreen(view, options);
        const auto pixels = opaque(drawn.canvas);
        const int width = drawn.canvas.width(), height = drawn.canvas.height();
        runs.add("pack quickly " + size, [pixels, width, height] {
            if (encodePng(width, height, pixels, true).empty()) throw std::runtime_error("nothing packed");
        });
        runs.add("pack best " + size, [pixels, width, height] {
            if (encodePng(width, height, pixels).empty()) throw std::runtime_error("nothing packed");
        });
    }
    runs.timeGoal("draw 240x320", 2e6);
    runs.timeGoal("pack quickly 240x320", 2e6);
    runs.context("pack best 240x320", "pack quickly 240x320", " (the scripts' pictures)");
    runs.context("draw 480x640", "draw 240x320", " (four times the pixels)");
    return runs.run(argc, argv);
}
