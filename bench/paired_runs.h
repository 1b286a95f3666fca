// The one way the benchmarks measure: cases that take turns, and ratios taken pair by pair.
//
// Each case is measured in samples of a fixed number of iterations, chosen once so that a
// sample's measured time is about `--sample-ms`. Repetition after repetition every case runs
// one sample, in a fresh random order each time, so that a machine that slows down or speeds
// up meanwhile weighs on both sides of a ratio alike. A ratio is the median of the ratios of
// the same repetition, shown with the lowest and the highest of them; a time is the median of
// the samples. Every ratio that has a goal ends with "met" or "missed".
//
// With --instructions, each case also runs once in a process of its own under callgrind,
// counting only what the case times, and the goals are judged by instructions as well: the
// count is the same however busy the machine is.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The measured part of a sample: the time between each start() and stop(), summed. Under
// callgrind only these parts are counted.
class Stopwatch {
public:
    explicit Stopwatch(bool counting = false) : counting_(counting) {}
    void start() {
        if (counting_) CALLGRIND_TOGGLE_COLLECT;
        began_ = std::chrono::steady_clock::now();
    }
    void stop() {
        const auto now = std::chrono::steady_clock::now();
        if (counting_) CALLGRIND_TOGGLE_COLLECT;
        total_ += now - began_;
    }
    double nanoseconds() const { return std::chrono::duration<double, std::nano>(total_).count(); }

private:
    bool counting_;
    std::chrono::steady_clock::time_point began_;
    std::chrono::steady_clock::duration total_{};
};

// Runs `iterations` iterations, timing what it measures with the stopwatch.
using Sample = std::function<void(std::size_t iterations, Stopwatch&)>;

class PairedRuns {
public:
    // `about`: the first line printed, what the benchmark measures.
    explicit PairedRuns(std::string about) : about_(std::move(about)) {}

    // A case whose every iteration is measured whole.
    void add(const std::string& name, std::function<void()> iteration) {
        addSample(name, [iteration = std::move(iteration)](std::size_t n, Stopwatch& watch) {
            watch.start();
            for (std::size_t i = 0; i < n; ++i) iteration();
            watch.stop();
        });
    }
    // A case that measures only part of what it does (its set-up left out).
    void addSample(const std::string& name, Sample sample) {
        cases_.push_back({name, std::move(sample)});
    }

    // `measured` takes at most `atMost` times as long as `baseline`.
    void goal(const std::string& measured, const std::string& baseline, double atMost,
              const std::string& note = {}) {
        ratios_.push_back({measured, baseline, atMost, note});
    }
    // A ratio shown for reading the others by: it has no goal of its own.
    void context(const std::string& measured, const std::string& baseline, const std::string& note = {}) {
        ratios_.push_back({measured, baseline, std::nullopt, note});
    }
    // One iteration of `measured` takes less than `nanoseconds`.
    void timeGoal(const std::string& measured, double nanoseconds) {
        timeGoals_.push_back({measured, nanoseconds});
    }

    // Parses the options, runs, prints. The exit status is 0 when it ran to its end, met or
    // missed, and 2 when it could not run.
    int run(int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
            if (option == "--help") {
                std::printf("usage: %s [--repetitions N] [--sample-ms MS] [--instructions]\n\n%s\n\n"
                            "  --repetitions N  samples of each case, taken in turns (default %d)\n"
                            "  --sample-ms MS   measured time of one sample (default %d)\n"
                            "  --instructions   also count each case's instructions under callgrind\n"
                            "  --count NAME --iterations N\n"
                            "                   run one case N times, as --instructions does under callgrind\n",
                            argv[0], about_.c_str(), repetitions_, sampleMilliseconds_);
                return 0;
            } else if (option == "--repetitions" || option == "--sample-ms" || option == "--iterations") {
                const char* text = value();
                const long number = text ? std::strtol(text, nullptr, 10) : 0;
                if (number <= 0) return usage(argv[0], option + " takes a positive number");
                if (option == "--repetitions") repetitions_ = int(number);
                else if (option == "--sample-ms") sampleMilliseconds_ = int(number);
                else iterations_ = std::size_t(number);
            } else if (option == "--instructions") {
                instructions_ = true;
            } else if (option == "--count") {
                const char* text = value();
                if (!text) return usage(argv[0], "--count takes a case's name");
                countOnly_ = text;
            } else {
                return usage(argv[0], "unknown option " + option);
            }
        }
        if (!countOnly_.empty()) return countOne(argv[0]);
        std::printf("%s\n", about_.c_str());
        std::mt19937 shuffle(std::random_device{}());
        for (auto& c : cases_) c.iterations = calibrate(c);
        for (int repetition = 0; repetition < repetitions_; ++repetition) {
            std::vector<Case*> order;
            for (auto& c : cases_) order.push_back(&c);
            std::shuffle(order.begin(), order.end(), shuffle);
            for (Case* c : order) {
                Stopwatch watch;
                c->sample(c->iterations, watch);
                c->perIteration.push_back(watch.nanoseconds() / double(c->iterations));
            }
        }
        std::printf("\n%-58s %12s %12s %12s  (ns per iteration; %d samples each, in random turns)\n",
                    "case", "median", "lowest", "highest", repetitions_);
        for (auto& c : cases_) {
            auto sorted = c.perIteration;
            std::sort(sorted.begin(), sorted.end());
            std::printf("%-58s %12.0f %12.0f %12.0f  (%zu iterations a sample)\n", c.name.c_str(),
                        median(sorted), sorted.front(), sorted.back(), c.iterations);
        }
        if (instructions_) countAll(argv[0]);
        std::printf("\n");
        for (const auto& r : ratios_) printRatio(r);
        for (const auto& t : timeGoals_) {
            const Case* c = find(t.measured);
            if (!c) continue;
            auto sorted = c->perIteration;
            std::sort(sorted.begin(), sorted.end());
            const double time = median(sorted);
            std::printf("%s: %.0f ns (median of %d); goal under %.0f ns: %s\n", t.measured.c_str(),
                        time, repetitions_, t.nanoseconds, time < t.nanoseconds ? "met" : "missed");
        }
        return 0;
    }

private:
    struct Case {
        std::string name;
        Sample sample;
        std::size_t iterations = 1;
        std::vector<double> perIteration;
        std::optional<double> instructions;  // per iteration, under callgrind
    };
    struct Ratio {
        std::string measured, baseline;
        std::optional<double> atMost;
        std::string note;
    };
    struct TimeGoal {
        std::string measured;
        double nanoseconds;
    };

    static double median(const std::vector<double>& sorted) {
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

    int usage(const char* program, const std::string& problem) const {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, problem.c_str());
        return 2;
    }

    Case* find(const std::string& name) {
        for (auto& c : cases_)
            if (c.name == name) return &c;
        return nullptr;
    }

    // Doubles the iterations until a sample measures at least a tenth of the sample time, or
    // takes the whole of it with its set-up; then scales to the sample time.
    std::size_t calibrate(Case& c) const {
        const double target = sampleMilliseconds_ * 1e6;
        std::size_t n = 1;
        for (;;) {
            Stopwatch watch;
            const auto began = std::chrono::steady_clock::now();
            c.sample(n, watch);
            const double whole =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
            if (watch.nanoseconds() >= target / 10 || whole >= target)
                return std::max<std::size_t>(1, std::size_t(double(n) * target /
                                                             std::max(watch.nanoseconds(), 1.0)));
            n *= 2;
        }
    }

    void printRatio(const Ratio& r) {
        const Case* measured = find(r.measured);
        const Case* baseline = find(r.baseline);
        if (!measured || !baseline) return;
        std::vector<double> paired;
        for (std::size_t i = 0; i < measured->perIteration.size(); ++i)
            paired.push_back(measured->perIteration[i] / baseline->perIteration[i]);
        std::sort(paired.begin(), paired.end());
        const double ratio = median(paired);
        auto times = [](const Case* c) {
            auto sorted = c->perIteration;
            std::sort(sorted.begin(), sorted.end());
            return median(sorted);
        };
        std::printf("%s / %s%s: %.2fx (paired median of %zu, %.2fx to %.2fx; %.0f ns against %.0f ns)",
                    r.measured.c_str(), r.baseline.c_str(), r.note.c_str(), ratio, paired.size(),
                    paired.front(), paired.back(), times(measured), times(baseline));
        if (r.atMost) std::printf("; goal at most %.2fx: %s", *r.atMost, ratio <= *r.atMost ? "met" : "missed");
        else std::printf("; for reading, no goal");
        std::printf("\n");
        if (r.atMost && measured->instructions && baseline->instructions) {
            const double counted = *measured->instructions / *baseline->instructions;
            std::printf("%s / %s%s by instructions: %.2fx (%.0f against %.0f per iteration)",
                        r.measured.c_str(), r.baseline.c_str(), r.note.c_str(), counted,
                        *measured->instructions, *baseline->instructions);
            std::printf("; goal at most %.2fx: %s\n", *r.atMost, counted <= *r.atMost ? "met" : "missed");
        }
    }

    // The child's side of --instructions: one warm-up sample uncounted, then one counted.
    int countOne(const char*) {
        Case* c = find(countOnly_);
        if (!c) return 2;
        Stopwatch warmUp;
        c->sample(iterations_, warmUp);
        Stopwatch counted(true);
        c->sample(iterations_, counted);
        return 0;
    }

    // Runs each case under callgrind, collecting only between its stopwatch's start and stop.
    void countAll(const char* program) {
        namespace fs = std::filesystem;
        const fs::path self = fs::read_symlink("/proc/self/exe");
        const fs::path out = fs::temp_directory_path() / ("pelmora-callgrind-" + std::to_string(::getpid()));
        std::printf("\n%-58s %12s  (under callgrind, only what each case times)\n", "case",
                    "instructions");
        for (auto& c : cases_) {
            // A few iterations are enough: the count does not wander as times do.
            const std::size_t n = std::clamp<std::size_t>(c.iterations / 20, 3, 2000);
            const pid_t child = ::fork();
            if (child == 0) {
                const std::string file = "--callgrind-out-file=" + out.string();
                const std::string iterations = std::to_string(n);
                ::execlp("valgrind", "valgrind", "--tool=callgrind", "--collect-atstart=no",
                         "--quiet", file.c_str(), self.c_str(), "--count", c.name.c_str(),
                         "--iterations", iterations.c_str(), nullptr);
                std::fprintf(stderr, "%s: cannot run valgrind: %s\n", program, std::strerror(errno));
                ::_exit(127);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            std::ifstream counts(out);
            std::optional<double> total;
            for (std::string line; std::getline(counts, line);)
                if (line.rfind("summary: ", 0) == 0) total = std::strtod(line.c_str() + 9, nullptr);
            std::error_code ignored;
            fs::remove(out, ignored);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !total) {
                std::printf("%-58s %12s\n", c.name.c_str(), "not counted");
                continue;
            }
            c.instructions = *total / double(n);
            std::printf("%-58s %12.0f  (%zu iterations)\n", c.name.c_str(), *c.instructions, n);
        }
    }

    std::string about_;
    std::vector<Case> cases_;
    std::vector<Ratio> ratios_;
    std::vector<TimeGoal> timeGoals_;
    int repetitions_ = 11;
    int sampleMilliseconds_ = 20;
    bool instructions_ = false;
    std::string countOnly_;
    std::size_t iterations_ = 1;
};

}  // namespace bench
