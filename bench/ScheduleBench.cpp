// "Benchmark All"'s interleaved schedule against timing the candidates one
// after another, each on a quiet core and with a busy loop that starts on
// the same core a second in and runs for two seconds. Counters: the three
// Extended figures, their spread in percent, and the wall seconds.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "benchmark/BenchmarkRun.h"
#include "benchmark/Schedule.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

// A child process on the caller's core: waits a second, spins for two.
pid_t StartBusyLoop() {
    const int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    const pid_t child = fork();
    if (child == 0) {
        sched_setaffinity(0, sizeof set, &set);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        volatile unsigned spin = 0;
        while (std::chrono::steady_clock::now() < end) spin = spin + 1;
        _exit(0);
    }
    return child;
}

// The system's counter without the thread's processor time, so that no run
// is repeated: what each schedule does on its own.
class WallOnlyCounter final : public PerformanceCounter {
public:
    bool QueryFrequency(std::int64_t& ticksPerSecond) override {
        return SystemPerformanceCounter().QueryFrequency(ticksPerSecond);
    }
    bool QueryCounter(std::int64_t& ticks) override { return SystemPerformanceCounter().QueryCounter(ticks); }
};

// The three Extended figures (plain + aligned) of one schedule.
std::vector<double> ExtendedFigures(bool interleaved, PerformanceCounter& counter) {
    const std::vector<ScheduledCandidate> all = AllCandidates();
    std::vector<double> sums;
    if (interleaved) {
        RunQuality quality;
        TimingLog log;
        SilentProgress progress;
        const std::vector<CandidateFigures> figures = RunInterleaved(all, counter, quality, log, progress);
        for (std::size_t c = 0; c < all.size(); ++c) {
            if (all[c].Precision == ExtendedPrecision::Word) sums.push_back(figures[c].Plain + figures[c].Aligned);
        }
        return sums;
    }
    // One after another, as the drivers time a candidate: all runs of one
    // candidate, then the next.
    for (const ScheduledCandidate& candidate : all) {
        RunQuality quality;
        const std::int64_t frequency = CounterFrequency(counter);
        double sum = 0;
        for (BenchVariant variant : BenchVariants) {
            std::int64_t fastest = INT64_MAX;
            for (int run = 0; run < BenchRuns; ++run) {
                fastest =
                    std::min(fastest, candidate.Run(variant, BenchRepeats + 1, counter, frequency, quality).Ticks);
            }
            sum += ScaledRunTime(fastest, frequency);
        }
        if (candidate.Precision == ExtendedPrecision::Word) sums.push_back(sum);
    }
    return sums;
}

void Schedule(benchmark::State& state, bool interleaved, bool busy, bool cpuCheck) {
    WallOnlyCounter wallOnly;
    PerformanceCounter& counter = cpuCheck ? SystemPerformanceCounter() : wallOnly;
    std::vector<double> sums;
    double seconds = 0;
    for (auto _ : state) {
        const pid_t child = busy ? StartBusyLoop() : -1;
        const auto start = std::chrono::steady_clock::now();
        sums = ExtendedFigures(interleaved, counter);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    const auto [low, high] = std::minmax_element(sums.begin(), sums.end());
    for (std::size_t i = 0; i < sums.size(); ++i) state.counters["Extended" + std::to_string(i + 1)] = sums[i];
    state.counters["spread%"] = 100.0 * (*high - *low) / *low;
    state.counters["wall_s"] = seconds;
}

}  // namespace
}  // namespace ostravine

int main(int argc, char** argv) {
    using namespace ostravine;
    InitialiseFpuAtStartup();
    CreateBenchmarkDataSets();
    for (const bool cpuCheck : {true, false}) {
        for (const bool interleaved : {true, false}) {
            for (const bool busy : {false, true}) {
                const std::string name = std::string(interleaved ? "Interleaved" : "OneAfterAnother") +
                                         (busy ? "/busy" : "/quiet") + (cpuCheck ? "/cpu_check" : "/wall_only");
                benchmark::RegisterBenchmark(
                    name.c_str(), [=](benchmark::State& state) { Schedule(state, interleaved, busy, cpuCheck); })
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
