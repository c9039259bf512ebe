/*
 * Times a fixed chain of additions against the performance counter and divides by the chain's
 * length to get the core's cycle time. WarmUpCore alternates a longer burst of the same chain with
 * such a measurement and lets ClockSteady judge the samples gathered so far. Nothing is kept
 * between calls.
 */
#include "benchmark/CoreClock.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include "benchmark/BenchmarkRun.h"
#include "benchmark/Decisions.h"
#include "platform/Errors.h"

namespace ostravine {

namespace {

constexpr int AdditionsPerBlock = 1000;
constexpr int BlocksPerStretch = 100;
constexpr int Stretches = 5;

[[gnu::noinline]] void DependentAdditions(int blocks) {
    std::uintptr_t chain = 0;
    for (int block = 0; block < blocks; ++block) {
        // The literal 1000 has to equal AdditionsPerBlock, by which the time is divided later.
        // Being volatile, the additions stay although their sum is unused.
        asm volatile(".rept 1000\n\tadd $1, %0\n\t.endr" : "+r"(chain));
    }
}

}  // namespace

double MeasureNsPerCycle(PerformanceCounter& counter) {
    const std::int64_t frequency = CounterFrequency(counter);
    std::int64_t fastest = std::numeric_limits<std::int64_t>::max();
    for (int stretch = 0; stretch < Stretches; ++stretch) {
        std::int64_t start = 0;
        std::int64_t stop = 0;
        if (!counter.QueryCounter(start)) throw MessageError("QueryPerformanceCounter failed");
        DependentAdditions(BlocksPerStretch);
        if (!counter.QueryCounter(stop)) throw MessageError("QueryPerformanceCounter failed");
        if (stop < start) throw MessageError("Tick counter wrapped around");
        if (stop - start < fastest) fastest = stop - start;
    }
    // With a 10 MHz counter, 250 ticks are 25000 ns, which over 100000 additions gives 0.25 ns per
    // cycle.
    const double nanoseconds = static_cast<double>(fastest) * 1e9 / static_cast<double>(frequency);
    return nanoseconds / (static_cast<double>(AdditionsPerBlock) * BlocksPerStretch);
}

std::vector<double> WarmUpCore(PerformanceCounter& counter, double maxSeconds) {
    // Some two milliseconds of additions at 4 GHz.
    constexpr int WarmUpBlocks = 8000;
    // The budget on a clock of its own: the counter may be a test's script.
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> samples;
    // At least one sample is taken, even when maxSeconds is zero.
    do {
        DependentAdditions(WarmUpBlocks);
        samples.push_back(MeasureNsPerCycle(counter));
    } while (!ClockSteady(samples) &&
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < maxSeconds);
    return samples;
}

}  // namespace ostravine
