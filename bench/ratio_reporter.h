// Prints the usual table and keeps each benchmark's time per iteration, so that a benchmark
// can end with the ratios it is about.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanosecondsPerIteration;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nanosecondsPerIteration[run.benchmark_name()] =
                    run.GetAdjustedRealTime() * multiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    // "measured / baseline: 1.23x (... ns against ... ns)", when both ran.
    void printRatio(const std::string& measured, const std::string& baseline,
                    const std::string& note = {}) {
        auto& times = nanosecondsPerIteration;
        if (!times.count(measured) || !times.count(baseline) || times[baseline] <= 0) return;
        std::printf("%s / %s%s: %.2fx (%.0f ns against %.0f ns)\n", measured.c_str(),
                    baseline.c_str(), note.c_str(), times[measured] / times[baseline],
                    times[measured], times[baseline]);
    }

    // The ratio as above, then whether it keeps to its goal of at most `goal` times.
    void printGoal(const std::string& measured, const std::string& baseline, double goal,
                   const std::string& note = {}) {
        auto& times = nanosecondsPerIteration;
        if (!times.count(measured) || !times.count(baseline) || times[baseline] <= 0) return;
        const double ratio = times[measured] / times[baseline];
        std::printf("%s / %s%s: %.2fx (%.0f ns against %.0f ns); goal at most %.2fx: %s\n",
                    measured.c_str(), baseline.c_str(), note.c_str(), ratio, times[measured],
                    times[baseline], goal, ratio <= goal ? "met" : "missed");
    }

    // One benchmark's time per iteration against a fixed goal in nanoseconds.
    void printTimeGoal(const std::string& measured, double goalNanoseconds) {
        auto& times = nanosecondsPerIteration;
        if (!times.count(measured)) return;
        std::printf("%s: %.0f ns; goal under %.0f ns: %s\n", measured.c_str(), times[measured],
                    goalNanoseconds, times[measured] < goalNanoseconds ? "met" : "missed");
    }

private:
    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1;
        }
    }
};
