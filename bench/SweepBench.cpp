// The reference sweep with the reference as candidate against the same
// number of bare calls to that candidate: what the sweep's checks add.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/Fpu.h"
#include "validation/GuardedRecords.h"
#include "validation/SweepSteps.h"
#include "validation/Validation.h"

namespace ostravine {
namespace {

// The sweep checks every combination of its values in the four coordinates.
template <class P>
std::uint64_t SweepChecks() {
    const std::uint64_t n = SweepValues<P>().size();
    return n * n * n * n;
}

template <class P>
struct Seconds {
    double sweepCalls;  // the sweep's own calls, without its checks
    double sameRecord;  // as many calls on one unchanging record
};

// Two calls per check, the reference's and the current pointer's, on guarded
// records at odd addresses placed as the sweep places them: two halves of X
// records in alternate lines, one record per value of X.Re in each, the rows
// taking the halves in turn, Y, and the two Z records. Against these the sweep's figure
// is what its checks add. The same number of calls on one unchanging record
// is timed too, for comparison with figures taken that way.
template <class P>
Seconds<P> BareCallSeconds() {
    using Record = typename P::Record;
    using Layout = RecordLayout<Record>;
    const auto values = SweepValues<P>();
    const std::size_t n = values.size();
    const GuardedInput<Record> xs(true, n * n), y(true);
    const GuardedOutput<Record> z(1 + 32), zReference(1 + 96);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            Layout::Put(xs.Writable(k * n + i), Layout::ReOffset, values[i]);
            Layout::Put(xs.Writable(k * n + i), Layout::ImOffset, values[k]);
        }
    }
    Layout::Put(y.Writable(), Layout::ReOffset, values[0]);
    Layout::Put(y.Writable(), Layout::ImOffset, values[0]);
    const unsigned char* const yr = y.Guarded();
    unsigned char* const zr = z.Bytes();
    unsigned char* const zReferenceRecord = zReference.Bytes();
    const std::uint64_t rows = SweepChecks<P>() / n;
    auto start = std::chrono::steady_clock::now();
    for (std::uint64_t row = 0; row < rows; ++row) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* const xr = xs.Guarded(static_cast<std::size_t>(row % n) * n + i);
            CallOnBytes(P::ReferenceCandidate, xr, yr, zReferenceRecord);
            CallOnBytes(P::Current(), xr, yr, zr);
            benchmark::ClobberMemory();
        }
    }
    auto stop = std::chrono::steady_clock::now();
    Seconds<P> seconds{std::chrono::duration<double>(stop - start).count(), 0};
    const unsigned char* const x0 = xs.Guarded(0);
    const std::uint64_t calls = 2 * SweepChecks<P>();
    start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
        CallOnBytes(P::Current(), x0, yr, zr);
        benchmark::ClobberMemory();
    }
    stop = std::chrono::steady_clock::now();
    seconds.sameRecord = std::chrono::duration<double>(stop - start).count();
    return seconds;
}

template <class P>
void BM_SweepOverBareCalls(benchmark::State& state) {
    InitialiseFpuAtStartup();
    P::Current() = P::ReferenceCandidate;
    double sweepSeconds = 0, bareSeconds = 0, sameRecordSeconds = 0;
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
        const Seconds<P> bare = BareCallSeconds<P>();
        bareSeconds += bare.sweepCalls;
        sameRecordSeconds += bare.sameRecord;
    }
    state.counters["sweep_s"] = benchmark::Counter(sweepSeconds, benchmark::Counter::kAvgIterations);
    state.counters["bare_s"] = benchmark::Counter(bareSeconds, benchmark::Counter::kAvgIterations);
    state.counters["same_record_s"] = benchmark::Counter(sameRecordSeconds, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bareSeconds > 0 ? sweepSeconds / bareSeconds : 0;
    state.counters["same_record_ratio"] = sameRecordSeconds > 0 ? sweepSeconds / sameRecordSeconds : 0;
    state.counters["ns_per_check"] =
        benchmark::Counter(sweepSeconds * 1e9 / double(SweepChecks<P>()), benchmark::Counter::kAvgIterations);
    P::Current() = nullptr;
}

BENCHMARK_TEMPLATE(BM_SweepOverBareCalls, ExtendedPrecision)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SweepOverBareCalls, DoublePrecision)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SweepOverBareCalls, SinglePrecision)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostravine

BENCHMARK_MAIN();
