// The reference sweep with the reference as candidate against the same
// number of bare calls to that candidate: what the sweep's checks add.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/Fpu.h"
#include "validation/GuardedRecords.h"
#include "validation/SweepSteps.h"
#include "validation/Validation.h"

namespace ostravine {
namespace {

template <class P>
constexpr std::uint64_t SweepChecks() {
    std::uint64_t n = 0;
    if constexpr (std::is_same_v<P, ExtendedPrecision>) n = 98;
    if constexpr (std::is_same_v<P, DoublePrecision>) n = 63;
    if constexpr (std::is_same_v<P, SinglePrecision>) n = 41;
    return n * n * n * n;
}

// Two calls per check, through the current pointer as the sweep makes its
// candidate call, on guarded records at odd addresses as the sweep has them.
template <class P>
double BareCallSeconds() {
    using Record = typename P::Record;
    using Layout = RecordLayout<Record>;
    const GuardedInput<Record> x(true), y(true);
    const GuardedOutput<Record> z(1 + 32);  // placed as the sweep places its Z
    for (unsigned char* record : {x.Writable(), y.Writable()}) {
        Layout::Put(record, Layout::ReOffset, 1);
        Layout::Put(record, Layout::ImOffset, 1);
    }
    const auto& xr = *reinterpret_cast<const Record*>(x.Guarded());
    const auto& yr = *reinterpret_cast<const Record*>(y.Guarded());
    auto& zr = *reinterpret_cast<Record*>(z.Bytes());
    const std::uint64_t calls = 2 * SweepChecks<P>();
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
        P::Current()(xr, yr, zr);
        benchmark::ClobberMemory();
    }
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

template <class P>
void BM_SweepOverBareCalls(benchmark::State& state) {
    InitialiseFpuAtStartup();
    P::Current() = P::ReferenceCandidate;
    double sweepSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool passed = ReferenceSweepTest<P>();
        const auto stop = std::chrono::steady_clock::now();
        if (!passed) {
            state.SkipWithError("the reference failed its own sweep");
            break;
        }
        const double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        sweepSeconds += seconds;
        bareSeconds += BareCallSeconds<P>();
    }
    state.counters["sweep_s"] = benchmark::Counter(sweepSeconds, benchmark::Counter::kAvgIterations);
    state.counters["bare_s"] = benchmark::Counter(bareSeconds, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bareSeconds > 0 ? sweepSeconds / bareSeconds : 0;
    state.counters["ns_per_check"] =
        benchmark::Counter(sweepSeconds * 1e9 / double(SweepChecks<P>()), benchmark::Counter::kAvgIterations);
    P::Current() = nullptr;
}

BENCHMARK_TEMPLATE(BM_SweepOverBareCalls, ExtendedPrecision)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SweepOverBareCalls, DoublePrecision)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SweepOverBareCalls, SinglePrecision)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostravine

BENCHMARK_MAIN();
