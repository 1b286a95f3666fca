// Loading world.json grows with the devices it holds, no faster: 100,000 devices against 25,000
// in the same run, as a ratio. Four times the devices take about four times as long (the goal,
// 6x, leaves room for the allocator); a check of each device against every other takes sixteen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "emulator/bluetooth/world.h"
#include "ratio_reporter.h"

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

void LoadWorld(benchmark::State& state) {
    const std::size_t count = std::size_t(state.range(0));
    const std::string text = worldOf(count);
    for (auto _ : state) {
        World world = World::fromText(text);
        if (world.devices.size() != count) state.SkipWithError("devices lost");
        benchmark::DoNotOptimize(world);
    }
}
BENCHMARK(LoadWorld)->Name("load world")->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printGoal("load world/100000", "load world/25000", 6, " (four times the devices)");
    benchmark::Shutdown();
    return 0;
}
