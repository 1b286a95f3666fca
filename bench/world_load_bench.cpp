// Loading world.json grows with the devices it holds, no faster: 100,000 devices against 25,000
// in the same run, as a ratio. Four times the devices take about four times as long (the goal,
// 6x, leaves room for the allocator); a check of each device against every other takes sixteen.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "emulator/bluetooth/world.h"
#include "paired_runs.h"

namespace {

using pelmora::emu::bluetooth::World;

std::string worldOf(std::size_t count) {
    std::string text = R"({"devices": [)";
    char address[18];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(address, sizeof address, "00:00:%02x:%02x:%02x:%02x", unsigned(i >> 24 & 0xFF),
                      unsigned(i >> 16 & 0xFF), unsigned(i >> 8 & 0xFF), unsigned(i & 0xFF));
        text += std::string(i ? "," : "") + R"({"address": ")" + address + R"(", "name": "D"})";
    }
    return text + "]}";
}

}  // namespace

int main(int argc, char** argv) {
    bench::PairedRuns runs("Loading world.json: four times the devices against one time");
    for (const std::size_t count : {std::size_t(25000), std::size_t(100000)}) {
        const std::string text = worldOf(count);
        runs.add("load world of " + std::to_string(count) + " devices", [text, count] {
            const World world = World::fromText(text);
            if (world.devices.size() != count) throw std::runtime_error("devices lost");
        });
    }
    runs.goal("load world of 100000 devices", "load world of 25000 devices", 6, " (four times the devices)");
    return runs.run(argc, argv);
}
